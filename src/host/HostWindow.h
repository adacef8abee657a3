// The online host's main window: the catalogue server's host page above, the viewer it asks for
// below, started from the page's own saved properties.
#pragma once

#include "host/ObjectParams.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QSplitter;
class QStackedLayout;
class QWebEngineProfile;
class QWebEngineView;

namespace kx {
class HostPage;
}

namespace kxhost {

class GuardedWebPage;
class PopupWindow;
class ScriptHostPage;

// How the window makes and starts the viewer. Both deliverables (the shared library and the
// static control) provide the same control; the program picks one.
struct ViewerHooks
{
    // Creates the viewer widget as a child of `parent`.
    std::function<QWidget *(QWidget *parent)> create;
    // Gives it the host page and restores the saved properties (which starts it).
    std::function<void(QWidget *viewer, kx::HostPage *page, const QVariantMap &properties)> start;
};

class HostWindow : public QMainWindow
{
    Q_OBJECT
public:
    HostWindow(const QUrl &address, ViewerHooks hooks, QWebEngineProfile *profile = nullptr,
               QWidget *parent = nullptr);
    ~HostWindow() override;

    QUrl address() const { return mAddress; }
    QWebEngineView *pageView() const { return mView; }
    GuardedWebPage *page() const { return mPage; }
    kx::HostPage *hostPage() const;
    // The viewer once created; null before the page has loaded.
    QWidget *viewer() const { return mViewer; }
    // The text shown in place of the viewer while loading or after a failure.
    QString statusText() const;

public slots:
    // Loads the host page (again).
    void reload();
    // Shows `drawing` in the viewer with `part` outlined; before the viewer has started, once it
    // has. The window comes to the front.
    void openDrawing(const QString &drawing, const QString &part);

signals:
    // The viewer has been created and its start-up (readProperties, init) has returned.
    void viewerStarted(QWidget *viewer);
    // The host page could not be loaded.
    void pageFailed(const QUrl &address);
    // A page opened a window of its own (the server's search or print page).
    void popupOpened(kxhost::PopupWindow *window);

private:
    void onLoadFinished(bool ok);
    // Presses the viewer's button that stands for the page's form button `id`.
    void pressViewerButton(const QString &id);
    // The viewer's text for `key` in the language it shows; `def` without a viewer.
    QString viewerText(const QString &key, const QString &def) const;
    // A window the page opened speaks the viewer's language.
    void captionPopup(kxhost::PopupWindow *window);
    void recaptionPopups();
    void startViewer();
    void fitPagePane();

    QUrl mAddress;
    ViewerHooks mHooks;
    QSplitter *mSplitter = nullptr;
    QWebEngineView *mView = nullptr;
    GuardedWebPage *mPage = nullptr;
    std::unique_ptr<ScriptHostPage> mHostPage;
    QWidget *mViewerArea = nullptr;
    QStackedLayout *mViewerStack = nullptr;
    QLabel *mStatus = nullptr;
    QPushButton *mRetry = nullptr;
    QWidget *mViewer = nullptr;
    bool mStarting = false;
    // The windows the page opened that are still open.
    QList<QPointer<PopupWindow>> mPopups;
    // A drawing asked for before the viewer was there.
    QString mPendingDrawing, mPendingPart;
};

} // namespace kxhost
