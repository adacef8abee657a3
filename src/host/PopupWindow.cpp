#include "host/PopupWindow.h"

#include "host/HostWebPage.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QWebEngineView>

#include <memory>

namespace kxhost {

PopupWindow::PopupWindow(QWebEngineProfile *profile, QWidget *owner) : QMainWindow(owner)
{
    // A window of its own even with an owner: it closes with the owner, not inside it.
    setWindowFlag(Qt::Window, true);
    setAttribute(Qt::WA_DeleteOnClose);
    resize(1000, 760);

    mView = new QWebEngineView(this);
    mPage = new HostWebPage(profile, owner ? owner : this, mView);
    mView->setPage(mPage);
    setCentralWidget(mView);
    connect(mPage, &HostWebPage::popupOpened, this, &PopupWindow::popupOpened);

    auto *bar = addToolBar(tr("Page"));
    bar->setMovable(false);
    auto *printAction = bar->addAction(QIcon::fromTheme(QStringLiteral("document-print")),
                                       tr("Print..."), this, &PopupWindow::print);
    printAction->setShortcut(QKeySequence::Print);
    bar->addAction(tr("Close"), this, &QWidget::close);

    connect(mPage, &QWebEnginePage::titleChanged, this, &QWidget::setWindowTitle);
    // Pages that close themselves (window.close()) close their window.
    connect(mPage, &QWebEnginePage::windowCloseRequested, this, &QWidget::close);
    // The page's own print button (window.print()) asks the same way as ours; out of the
    // engine's signal, since the dialog runs a loop of its own.
    connect(mPage, &QWebEnginePage::printRequested, this, &PopupWindow::print,
            Qt::QueuedConnection);
    connect(this, &PopupWindow::printDone, this,
            [this](bool, const QString &message) { statusBar()->showMessage(message, 8000); });
}

PopupWindow::~PopupWindow() = default;

void PopupWindow::print()
{
    if (mPrinting) return;
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(tr("Print %1").arg(windowTitle()));
    if (dialog.exec() != QDialog::Accepted) return;
    printOn(printer);
}

void PopupWindow::printOn(const QPrinter &printer)
{
    if (mPrinting) {
        emit printDone(false, tr("A print is already running."));
        return;
    }
    mPrinting = true;

    const QPageLayout layout = printer.pageLayout();
    const QPageRanges ranges = printer.pageRanges();

    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
        const QString target = printer.outputFileName();
        auto conn = std::make_shared<QMetaObject::Connection>();
        *conn = connect(mPage, &QWebEnginePage::pdfPrintingFinished, this,
                        [this, conn, target](const QString &path, bool ok) {
                            if (path != target) return;
                            disconnect(*conn);
                            mPrinting = false;
                            emit printDone(ok, ok ? tr("Printed to %1").arg(target)
                                                  : tr("Could not write %1").arg(target));
                        });
        mPage->printToPdf(target, layout, ranges);
        return;
    }

    // A real printer: the print system takes PDF, so hand it the engine's vector output.
    const QString lp = QStandardPaths::findExecutable(QStringLiteral("lp"));
    if (lp.isEmpty()) {
        printRasterised(printer);
        return;
    }
    auto dir = std::make_shared<QTemporaryDir>();
    if (!dir->isValid()) {
        printRasterised(printer);
        return;
    }
    const QString pdf = dir->filePath(QStringLiteral("page.pdf"));
    const QString printerName = printer.printerName();
    const int copies = qMax(1, printer.copyCount());
    const QString title = windowTitle();
    auto conn = std::make_shared<QMetaObject::Connection>();
    *conn = connect(
        mPage, &QWebEnginePage::pdfPrintingFinished, this,
        [this, conn, dir, pdf, lp, printerName, copies, title](const QString &path, bool ok) {
            if (path != pdf) return;
            disconnect(*conn);
            if (!ok) {
                mPrinting = false;
                emit printDone(false, tr("The page could not be prepared for printing."));
                return;
            }
            QStringList args;
            if (!printerName.isEmpty()) args << QStringLiteral("-d") << printerName;
            args << QStringLiteral("-n") << QString::number(copies);
            if (!title.isEmpty()) args << QStringLiteral("-t") << title;
            // An absolute path: never read as an option.
            args << pdf;
            auto *proc = new QProcess(this);
            connect(proc, &QProcess::finished, this,
                    [this, proc, dir](int code, QProcess::ExitStatus status) {
                        proc->deleteLater();
                        mPrinting = false;
                        const bool done = status == QProcess::NormalExit && code == 0;
                        emit printDone(done, done ? tr("Sent to the printer.")
                                                  : tr("The printer refused the page."));
                    });
            connect(proc, &QProcess::errorOccurred, this, [this, proc](QProcess::ProcessError e) {
                if (e != QProcess::FailedToStart) return;
                proc->deleteLater();
                mPrinting = false;
                emit printDone(false, tr("The print system could not be started."));
            });
            proc->start(lp, args);
        });
    mPage->printToPdf(pdf, layout, ranges);
}

void PopupWindow::printRasterised(const QPrinter &source)
{
    // The engine draws onto the printer, which must live until it has finished.
    auto *printer = new QPrinter(QPrinter::HighResolution);
    printer->setPrinterName(source.printerName());
    printer->setOutputFormat(source.outputFormat());
    printer->setOutputFileName(source.outputFileName());
    printer->setPageLayout(source.pageLayout());
    printer->setPageRanges(source.pageRanges());
    printer->setCopyCount(source.copyCount());
    printer->setColorMode(source.colorMode());
    printer->setDuplex(source.duplex());
    auto conn = std::make_shared<QMetaObject::Connection>();
    *conn = connect(mView, &QWebEngineView::printFinished, this, [this, conn, printer](bool ok) {
        disconnect(*conn);
        delete printer;
        mPrinting = false;
        emit printDone(ok, ok ? tr("Printed.") : tr("Printing failed."));
    });
    mView->print(printer);
}

} // namespace kxhost
