// A plain browser window for the pages the server opens beside its host page (search, print),
// with printing.
#pragma once

#include "control/ui/PageMenu.h"

#include <QMainWindow>
#include <QString>

class QAction;
class QPrinter;
class QWebEngineProfile;
class QWebEngineView;

namespace kx::ui {
class PagePrinter;
}

namespace kxhost {

class GuardedWebPage;

class PopupWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit PopupWindow(QWebEngineProfile *profile, QWidget *owner = nullptr);
    ~PopupWindow() override;

    GuardedWebPage *page() const { return mPage; }
    QWebEngineView *view() const { return mView; }
    QAction *printAction() const { return mPrintAction; }
    QAction *closeAction() const { return mCloseAction; }

    // Captions the window's buttons and its page's menu with `translate` (the text of a key in
    // the language the viewer shows); the design wording without it.
    void setTranslator(const kx::ui::PageTextFn &translate);

    // Asks for a printer with the print dialog, then prints the page shown.
    void print();
    // Prints the page shown on `printer`, as set up by the caller (see kx::ui::PagePrinter).
    // printDone tells the outcome.
    void printOn(const QPrinter &printer);

signals:
    void popupOpened(kxhost::PopupWindow *window);
    void printDone(bool ok, const QString &message);

private:
    QWebEngineView *mView;
    GuardedWebPage *mPage;
    kx::ui::PagePrinter *mPrinter;
    QAction *mPrintAction = nullptr;
    QAction *mCloseAction = nullptr;
};

} // namespace kxhost
