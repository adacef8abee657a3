// A plain browser window for the pages the server opens beside its host page (search, print),
// with printing.
#pragma once

#include <QMainWindow>
#include <QString>

class QPrinter;
class QWebEngineProfile;
class QWebEngineView;

namespace kxhost {

class HostWebPage;

class PopupWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit PopupWindow(QWebEngineProfile *profile, QWidget *owner = nullptr);
    ~PopupWindow() override;

    HostWebPage *page() const { return mPage; }
    QWebEngineView *view() const { return mView; }

    // Asks for a printer with the print dialog, then prints the page shown.
    void print();
    // Prints the page shown on `printer`, as set up by the caller. The page goes through the
    // engine's vector PDF output: straight into the file when the printer writes PDF, else handed
    // to the print system; only when there is none is the page rasterised onto the printer.
    // printDone tells the outcome.
    void printOn(const QPrinter &printer);

signals:
    void popupOpened(kxhost::PopupWindow *window);
    void printDone(bool ok, const QString &message);

private:
    void printRasterised(const QPrinter &printer);

    QWebEngineView *mView;
    HostWebPage *mPage;
    bool mPrinting = false;
};

} // namespace kxhost
