#include "host/GuardedWebPage.h"

#include "control/pages/OpenCommand.h"
#include "control/pages/PageCommandCatch.h"
#include "host/HostLog.h"
#include "host/PopupWindow.h"
#include "util/CatalogueNames.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

namespace kxhost {

namespace {

// How long a click or key lets the page open its one window: the engine's own span for a
// user's activation.
constexpr qint64 WindowAllowanceMs = 5000;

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
    const QByteArray scheme(MUtil::Names::PageCommandScheme.data());
    if (!profile || profile->urlSchemeHandler(scheme)) return;
    // Only a scheme registered before the application started can have a handler.
    if (QWebEngineUrlScheme::schemeByName(scheme).name().isEmpty()) return;
    profile->installUrlSchemeHandler(scheme, new RefusePageCommands(profile));
}

// Sees the user's presses in every view of a host page: a press is what lets a page open a
// window.
class UserStartWatch : public QObject
{
public:
    using QObject::QObject;

    static void ensureInstalled()
    {
        static QPointer<UserStartWatch> watch;
        if (watch || !qApp) return;
        watch = new UserStartWatch(qApp);
        qApp->installEventFilter(watch);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::TouchBegin:
            break;
        default:
            return false;
        }
        // The engine takes input in a child of the view.
        for (auto *w = qobject_cast<QWidget *>(watched); w; w = w->parentWidget()) {
            if (auto *view = qobject_cast<QWebEngineView *>(w)) {
                if (auto *page = qobject_cast<GuardedWebPage *>(view->page())) page->allowWindow();
                break;
            }
        }
        return false;
    }
};

// Runs in the page beside its own script (not reachable from it): a click the user made on the
// first form's search or print button goes to the host instead of to the page's handler, while
// the host asks for it.
const char *const FormButtonsScript = R"JS(
(function () {
  var host = null;
  new QWebChannel(qt.webChannelTransport, function (channel) {
    host = channel.objects.kxFormButtons;
  });
  window.addEventListener('click', function (e) {
    if (!e.isTrusted || !host || !host.routed) return;
    var form = document.forms[0];
    if (!form) return;
    for (var t = e.target; t && t !== form; t = t.parentElement) {
      if (t.parentElement !== form) continue;
      if (t.id !== 'ricerca' && t.id !== 'stampa') return;
      e.preventDefault();
      e.stopImmediatePropagation();
      host.press(t.id);
      return;
    }
  }, true);
})();
)JS";

} // namespace

// The host's side of the page's form buttons.
class FormButtons : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool routed READ routed NOTIFY routedChanged)
public:
    using QObject::QObject;
    bool routed() const { return mRouted; }
    void setRouted(bool routed)
    {
        if (routed == mRouted) return;
        mRouted = routed;
        emit routedChanged();
    }

public slots:
    void press(const QString &id)
    {
        if (!mRouted || (id != u"ricerca" && id != u"stampa")) return;
        emit pressed(id);
    }

signals:
    void routedChanged();
    void pressed(const QString &id);

private:
    bool mRouted = false;
};

GuardedWebPage::GuardedWebPage(QWebEngineProfile *profile, QWidget *popupParent, QObject *parent)
    : QWebEnginePage(profile, parent), mPopupParent(popupParent)
{
    // So the window can travel through queued connections and signal spies.
    qRegisterMetaType<kxhost::PopupWindow *>();
    refusePageCommandsOn(profile);
    UserStartWatch::ensureInstalled();
    kx::pages::CatchPageCommandsIn(this);
}

void GuardedWebPage::allowWindow()
{
    mWindowAllowed = true;
    mAllowedSince.start();
}

bool GuardedWebPage::takeWindowAllowance()
{
    const bool allowed = mWindowAllowed && mAllowedSince.elapsed() <= WindowAllowanceMs;
    mWindowAllowed = false;
    return allowed;
}

void GuardedWebPage::watchFormButtons()
{
    if (mFormButtons) return;
    QFile library(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!library.open(QIODevice::ReadOnly)) {
        qCWarning(kxHostLog, "the page's buttons stay the page's own: no web channel script");
        return;
    }
    mFormButtons = new FormButtons(this);
    connect(mFormButtons, &FormButtons::pressed, this, &GuardedWebPage::formButtonPressed);
    auto *channel = new QWebChannel(this);
    channel->registerObject(QStringLiteral("kxFormButtons"), mFormButtons);
    setWebChannel(channel, QWebEngineScript::ApplicationWorld);

    QWebEngineScript script;
    script.setName(QStringLiteral("kx-form-buttons"));
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(QString::fromUtf8(library.readAll()) +
                         QString::fromUtf8(FormButtonsScript));
    scripts().insert(script);
}

void GuardedWebPage::setFormButtonsRouted(bool routed)
{
    if (mFormButtons) mFormButtons->setRouted(routed);
}

QWebEnginePage *GuardedWebPage::createWindow(WebWindowType)
{
    // A page may open a window only when the user started it, as an ordinary browser's pop-up
    // rule has it: a timer's or a loaded page's windows stay shut.
    if (!takeWindowAllowance()) {
        qCInfo(kxHostLog, "kestrix-page: refused a window the page opened without a click");
        emit windowRefused();
        return nullptr;
    }
    // Tabs, windows and dialogs alike: the server's search and print pages each get a window.
    auto *window = new PopupWindow(profile(), mPopupParent);
    // Windows opened from the new one belong to the same owner and are reported the same way.
    connect(window, &PopupWindow::popupOpened, this, &GuardedWebPage::popupOpened);
    // Its pages ask for drawings the same way.
    connect(window->page(), &GuardedWebPage::openRequested, this, &GuardedWebPage::openRequested);
    window->show();
    emit popupOpened(window);
    return window->page();
}

bool GuardedWebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    // An address holding the page-command mark is never a place to go: the drawing command is
    // carried out, any other is dropped.
    if (kx::pages::HoldsPageCommand(url)) {
        if (const auto open = kx::pages::ParseOpenCommand(url)) {
            // Out of the engine's navigation callback: opening a drawing runs loops of its own.
            QTimer::singleShot(0, this,
                               [this, c = *open] { emit openRequested(c.drawing, c.part); });
        }
        return false;
    }
    if (!mKeepPage || !isMainFrame || type == NavigationTypeReload ||
        url.adjusted(QUrl::RemoveFragment) == this->url().adjusted(QUrl::RemoveFragment))
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    // Loaded from the event loop, not from inside the engine's navigation callback.
    QPointer<QWebEnginePage> target(createWindow(WebBrowserWindow));
    if (target) {
        QTimer::singleShot(0, target, [target, url] {
            if (target) target->load(url);
        });
    }
    return false;
}

} // namespace kxhost

#include "GuardedWebPage.moc"
