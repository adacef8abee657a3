#include "host/PopupWindow.h"

#include "control/ui/PagePrinter.h"
#include "host/GuardedWebPage.h"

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
    mPage = new GuardedWebPage(profile, owner ? owner : this, mView);
    mView->setPage(mPage);
    setCentralWidget(mView);
    connect(mPage, &GuardedWebPage::popupOpened, this, &PopupWindow::popupOpened);

    auto *bar = addToolBar(QString());
    bar->setMovable(false);
    // The bar is always there: no menu to hide it, which would need a caption of its own.
    setContextMenuPolicy(Qt::NoContextMenu);
    mPrintAction = bar->addAction(QIcon::fromTheme(QStringLiteral("document-print")), QString(),
                                  this, &PopupWindow::print);
    mPrintAction->setShortcut(QKeySequence::Print);
    mCloseAction = bar->addAction(QString(), this, &QWidget::close);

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
    // The design wording until the host gives the language shown.
    setTranslator({});
}

PopupWindow::~PopupWindow() = default;

void PopupWindow::setTranslator(const kx::ui::PageTextFn &translate)
{
    auto text = [&](const QString &key) { return translate ? translate(key, key) : key; };
    mPrintAction->setText(text(QStringLiteral("Stampa")));
    mCloseAction->setText(text(QStringLiteral("Chiudi")));
    kx::ui::SetPageMenu(mView, translate);
    mPrinter->setTranslator(translate);
}

void PopupWindow::print()
{
    mPrinter->askAndPrint(this, windowTitle());
}

void PopupWindow::printOn(const QPrinter &printer)
{
    mPrinter->print(printer, windowTitle());
}

} // namespace kxhost
