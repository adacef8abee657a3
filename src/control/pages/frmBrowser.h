// The browser window of the offline search and print pages: a modal, maximized window holding a
// web view and a print button at its top right. A page shown here asks for a new search by
// navigating to any address holding "xproc:".
#pragma once

#include "control/pages/OpenCommand.h"
#include "control/pages/SearchPage.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QWebEngineView>

#include <optional>
#include <utility>

class QPrinter;
class QToolButton;

namespace kx::ui {
class PagePrinter;
}

namespace kx::pages {

class frmBrowser : public QDialog
{
    Q_OBJECT
public:
    explicit frmBrowser(QWidget *parent = nullptr);
    ~frmBrowser() override;

    // Builds and shows the search page; returns when the user closes the window. Always false.
    bool AttivaRicerca(const QString &Immagine, const QString &Articolo,
                       const QString &Descrizione);
    // Shows the page at `page` (a full path); returns when the user closes the window. Always
    // false. `picture`, the drawing's file beside the page, is what its print fits on one sheet.
    bool AttivaStampa(const QString &page, const QString &picture = QString());
    // Shows the print page at `page` without waiting for the window to close; its print is one
    // sheet with the drawing `picture` (else the page's largest picture) fitted. False when there
    // is no browser control.
    bool ShowPrintPage(const QString &page, const QString &picture = QString());
    // Builds the search page and shows it in the browser; the three fields are filled once the
    // page has loaded. A search text that is not a valid pattern leaves the page as it was.
    void CaricaRicerca(const QString &Immagine, const QString &Articolo,
                       const QString &Descrizione);
    // Print preview of the page shown.
    void Stampa();
    // Value of the page element named (or with the id) `nomeCampo`; "" when there is none.
    QString Valore(const QString &nomeCampo);
    // Sets that element's value; nothing happens when there is none.
    void setValore(const QString &nomeCampo, const QString &value);
    // The "name" attributes of all elements that have a non-empty one, in document order.
    QStringList Campi();

    // Creates the browser control when there is none. False when it cannot be made.
    bool EnsureBrowser();
    // The browser control; null before EnsureBrowser and after the window was closed.
    QWebEngineView *browser() const { return mBrowser; }
    QToolButton *printButton() const { return cmdStampa; }
    QToolButton *closeButton() const { return cmdChiudi; }

    // The drawing a page asked for with "xproc:apri/..." before the window closed, once; the
    // viewer opens it when the window has closed.
    std::optional<OpenCommand> takeOpenRequest() { return std::exchange(mOpenRequest, {}); }

    // Prints the page shown on `printer` (see PagePrinter::print) and waits for the outcome: a
    // print page as one fitted sheet, a search page as it flows. True when the job was done.
    bool printPage(const QPrinter &printer);

    // Runs `script` in the page and waits for its result (an invalid value after `timeoutMs`
    // or when there is no page). User input waits meanwhile.
    QVariant evaluate(const QString &script, int timeoutMs = 10000);

signals:
    // A search page finished loading and its fields hold the searched texts.
    void searchPageReady();
    // A page navigation holding "xproc:" was cancelled and turned into a search (or, for
    // "xproc:apri/", into a request to open a drawing, which closes the window).
    void pageCommand(const QUrl &url);
    // A page tried to take the window out of the data folder (another local file, a web
    // address); it stays where it is.
    void navigationRefused(const QUrl &url);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void done(int result) override;

private slots:
    void SearchFromPage();
    void cmdStampa_Click();
    void browserLoadFinished(bool ok);

private:
    void placeControls();
    void showModal();
    void releaseBrowser();

    QToolButton *cmdStampa = nullptr;
    QToolButton *cmdChiudi = nullptr;
    std::optional<OpenCommand> mOpenRequest;
    QPointer<QWebEngineView> mBrowser;
    // The printer of the page shown; a child of the browser control, gone with it.
    QPointer<kx::ui::PagePrinter> mPrinter;
    std::optional<SearchQuery> mPendingFields;
    // The search page being loaded, and how often its load was tried again after the engine
    // dropped it.
    QUrl mPendingPage;
    int mPageRetries = 0;
};

} // namespace kx::pages
