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

signals:
    void popupOpened(kxhost::PopupWindow *window);

protected:
    QWebEnginePage *createWindow(WebWindowType type) override;

private:
    QWidget *mPopupParent;
};

} // namespace kxhost
