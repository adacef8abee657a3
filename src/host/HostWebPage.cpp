#include "host/HostWebPage.h"

#include "host/PopupWindow.h"

#include <QPointer>
#include <QTimer>

namespace kxhost {

HostWebPage::HostWebPage(QWebEngineProfile *profile, QWidget *popupParent, QObject *parent)
    : QWebEnginePage(profile, parent), mPopupParent(popupParent)
{
    // So the window can travel through queued connections and signal spies.
    qRegisterMetaType<kxhost::PopupWindow *>();
}

QWebEnginePage *HostWebPage::createWindow(WebWindowType)
{
    // Tabs, windows and dialogs alike: the server's search and print pages each get a window.
    auto *window = new PopupWindow(profile(), mPopupParent);
    // Windows opened from the new one belong to the same owner and are reported the same way.
    connect(window, &PopupWindow::popupOpened, this, &HostWebPage::popupOpened);
    window->show();
    emit popupOpened(window);
    return window->page();
}

bool HostWebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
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
