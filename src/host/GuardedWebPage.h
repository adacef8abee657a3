// The host's engine page, guarded as an ordinary browser guards one: it opens the windows it asks
// for (window.open, target="_blank") only when the user started them, and can keep its place.
#pragma once

#include <QElapsedTimer>
#include <QWebEnginePage>

namespace kxhost {

class FormButtons;
class PopupWindow;

class GuardedWebPage : public QWebEnginePage
{
    Q_OBJECT
public:
    // `popupParent` owns the windows this page opens (they close with it); may be null.
    GuardedWebPage(QWebEngineProfile *profile, QWidget *popupParent, QObject *parent = nullptr);

    // Once set, the page stays where it is: a navigation of its main frame to another address
    // (a link, a script) opens in a window of its own instead, since the viewer on it keeps
    // using this page's form.
    void setKeepPage(bool keep) { mKeepPage = keep; }
    bool keepPage() const { return mKeepPage; }

    // Lets the page open one window within the next few seconds. A click or a key in the page's
    // view does this by itself; the host calls it when it clicks one of the page's elements for
    // the user. A window the page asks for without one is refused (a pop-up).
    void allowWindow();

    // From the next page loaded on: the user's clicks on the first form's "ricerca" and "stampa"
    // buttons can be taken from the page's own handlers and reported by formButtonPressed, while
    // routing is on (off at first).
    void watchFormButtons();
    void setFormButtonsRouted(bool routed);

signals:
    void popupOpened(kxhost::PopupWindow *window);
    // A page (this one or a window it opened) asked with "xproc:apri/DRAWING/PART" for a drawing
    // to be shown in the viewer; the navigation itself was cancelled.
    void openRequested(const QString &drawing, const QString &part);
    // A window the page asked for without the user's click or key was not opened.
    void windowRefused();
    // The user clicked the form's button `id` ("ricerca" or "stampa"); the page's own handler
    // did not run.
    void formButtonPressed(const QString &id);

protected:
    QWebEnginePage *createWindow(WebWindowType type) override;
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;

private:
    // True (once) when a window may open now.
    bool takeWindowAllowance();

    QWidget *mPopupParent;
    bool mKeepPage = false;
    bool mWindowAllowed = false;
    QElapsedTimer mAllowedSince;
    FormButtons *mFormButtons = nullptr;
};

} // namespace kxhost
