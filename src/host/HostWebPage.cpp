#include "host/HostWebPage.h"

#include "control/pages/OpenCommand.h"
#include "host/PopupWindow.h"

#include <QPointer>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

namespace kxhost {

namespace {

// Page commands are caught before they load; a request that gets this far is refused. With a
// handler in place the engine hands every navigation to "xproc:" (also by script) to the page.
class RefusePageCommands : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
    }
};

void refusePageCommandsOn(QWebEngineProfile *profile)
{
    const QByteArray scheme = QByteArrayLiteral("xproc");
    if (!profile || profile->urlSchemeHandler(scheme)) return;
    // Only a scheme registered before the application started can have a handler.
    if (QWebEngineUrlScheme::schemeByName(scheme).name().isEmpty()) return;
    profile->installUrlSchemeHandler(scheme, new RefusePageCommands(profile));
}

} // namespace

HostWebPage::HostWebPage(QWebEngineProfile *profile, QWidget *popupParent, QObject *parent)
    : QWebEnginePage(profile, parent), mPopupParent(popupParent)
{
    // So the window can travel through queued connections and signal spies.
    qRegisterMetaType<kxhost::PopupWindow *>();
    refusePageCommandsOn(profile);
}

QWebEnginePage *HostWebPage::createWindow(WebWindowType)
{
    // Tabs, windows and dialogs alike: the server's search and print pages each get a window.
    auto *window = new PopupWindow(profile(), mPopupParent);
    // Windows opened from the new one belong to the same owner and are reported the same way.
    connect(window, &PopupWindow::popupOpened, this, &HostWebPage::popupOpened);
    // Its pages ask for drawings the same way.
    connect(window->page(), &HostWebPage::openRequested, this, &HostWebPage::openRequested);
    window->show();
    emit popupOpened(window);
    return window->page();
}

bool HostWebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    if (const auto open = kx::pages::ParseOpenCommand(url)) {
        // Out of the engine's navigation callback: opening a drawing runs loops of its own.
        QTimer::singleShot(0, this, [this, c = *open] { emit openRequested(c.drawing, c.part); });
        return false;
    }
    if (!mKeepPage || !isMainFrame || type == NavigationTypeReload ||
        url.adjusted(QUrl::RemoveFragment) == this->url().adjusted(QUrl::RemoveFragment))
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    // Loaded from the event loop, not from inside the engine's navigation callback.
    QPointer<QWebEnginePage> target(createWindow(WebBrowserWindow));
    QTimer::singleShot(0, target, [target, url] {
        if (target) target->load(url);
    });
    return false;
}

} // namespace kxhost
