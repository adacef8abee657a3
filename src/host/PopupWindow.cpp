#include "host/PopupWindow.h"

#include "control/ui/PagePrinter.h"
#include "host/HostWebPage.h"

#include <QAction>
#include <QStatusBar>
#include <QToolBar>
#include <QWebEngineView>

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
    mPrinter = new kx::ui::PagePrinter(mView);
    connect(mPrinter, &kx::ui::PagePrinter::finished, this, &PopupWindow::printDone);
    connect(this, &PopupWindow::printDone, this,
            [this](bool, const QString &message) { statusBar()->showMessage(message, 8000); });
}

PopupWindow::~PopupWindow() = default;

void PopupWindow::print()
{
    mPrinter->askAndPrint(this, windowTitle());
}

void PopupWindow::printOn(const QPrinter &printer)
{
    mPrinter->print(printer, windowTitle());
}

} // namespace kxhost
