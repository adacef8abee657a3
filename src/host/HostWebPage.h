// A page that opens the windows it asks for (window.open, target="_blank") as browser windows
// of their own.
#pragma once

#include <QWebEnginePage>

namespace kxhost {

class PopupWindow;

class HostWebPage : public QWebEnginePage
{
    Q_OBJECT
public:
    // `popupParent` owns the windows this page opens (they close with it); may be null.
    HostWebPage(QWebEngineProfile *profile, QWidget *popupParent, QObject *parent = nullptr);

    // Once set, the page stays where it is: a navigation of its main frame to another address
    // (a link, a script) opens in a window of its own instead, since the viewer on it keeps
    // using this page's form.
    void setKeepPage(bool keep) { mKeepPage = keep; }
    bool keepPage() const { return mKeepPage; }

signals:
    void popupOpened(kxhost::PopupWindow *window);
    // A page (this one or a window it opened) asked with "xproc:apri/DRAWING/PART" for a drawing
    // to be shown in the viewer; the navigation itself was cancelled.
    void openRequested(const QString &drawing, const QString &part);

protected:
    QWebEnginePage *createWindow(WebWindowType type) override;
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;

private:
    QWidget *mPopupParent;
    bool mKeepPage = false;
};

} // namespace kxhost
