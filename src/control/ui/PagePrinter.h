// Printing of the page a browser view shows, one way for every window that shows pages (the
// offline browser window, the online host's page windows): the print dialog, then the page
// printed from the engine's vector PDF; and the print preview.
//
// A drawing's print page is printed as one sheet: its drawing is fitted, together with
// the rest of the page, on one page turned the way that shows the picture largest (landscape for
// a wide drawing, portrait for a tall one), whatever the page's own style sheet asks for.
#pragma once

#include "control/ui/PageMenu.h"

#include <QObject>
#include <QPageLayout>
#include <QPageRanges>
#include <QPointer>
#include <QPrinter>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

class QWebEngineView;
class QWidget;

namespace kx::ui {

class PagePrinter : public QObject
{
    Q_OBJECT
public:
    enum class Layout {
        Flow,       // the page as it flows, over as many sheets as it needs
        OnePicture, // the page's largest picture fitted with the rest on one sheet
    };

    // Prints what `view` shows; a child of `parent`, else of the view.
    explicit PagePrinter(QWebEngineView *view, QObject *parent = nullptr);

    // For OnePicture, `picture` names the page's drawing; without it (or when the page does not
    // show it) the largest picture is taken.
    void setLayout(Layout layout, const QUrl &picture = QUrl())
    {
        mLayout = layout;
        mPicture = picture;
    }
    Layout layout() const { return mLayout; }
    // The texts of the print dialog's title and of the outcomes in the language shown: `translate`
    // gives the text of a key ("MSG:" + the design wording for a message); the design wording
    // without it.
    void setTranslator(PageTextFn translate) { mTranslate = std::move(translate); }
    bool isBusy() const { return mBusy; }

    // Asks for a printer with the print dialog (its orientation proposed for the page), then
    // prints; `jobTitle` names the dialog and the job when given. False when the dialog was
    // cancelled or a print is running.
    bool askAndPrint(QWidget *parent, const QString &jobTitle = QString());
    // Prints on `printer` as set up by the caller (for OnePicture the orientation is the one that
    // suits the picture): a PDF printer gets the engine's own vector PDF; a system printer gets
    // that PDF through the print spooler when there is one, else the page painted by the engine.
    // finished() tells the outcome, also when a print is already running (then false).
    bool print(const QPrinter &printer, const QString &jobTitle = QString());
    // print() and wait for its outcome (user input waits meanwhile). False on failure or when
    // nothing was heard within `timeoutMs`.
    bool printAndWait(const QPrinter &printer, int timeoutMs = 300000);
    // The print preview dialog; returns when it is closed.
    void preview(QWidget *parent);

signals:
    void finished(bool ok, const QString &message);

private:
    // What a print needs of the caller's printer, kept while the engine works.
    struct Job
    {
        QPageLayout layout;
        QPageRanges ranges;
        QString pdfFile; // set for a PDF printer
        QString printerName;
        int copies = 1;
        QString title;
    };
    struct Picture;

    static Job jobFor(const QPrinter &printer, const QString &title);
    bool start(Job job, bool orientationChosen);
    void done(bool ok, const QString &message);
    // Measures the page's largest picture for both orientations of `layout`; nullopt without one.
    std::optional<Picture> measurePicture(const QPageLayout &layout);
    // Turns `layout` for the picture (unless `keepOrientation`) and puts the page's print style
    // that fits it on one sheet. `layout` unchanged when the page shows no picture.
    void fitPicture(QPageLayout &layout, bool keepOrientation);
    void printToFile(const Job &job);
    void printToSpooler(const Job &job, const QString &spooler);
    void printRasterised(const Job &job);
    void proposeOrientation(QPrinter &printer);

    QString text(const QString &key, const QString &def) const;
    QString msg(const char16_t *message) const;

    QPointer<QWebEngineView> mView;
    PageTextFn mTranslate;
    Layout mLayout = Layout::Flow;
    QUrl mPicture;
    bool mBusy = false;
};

} // namespace kx::ui
