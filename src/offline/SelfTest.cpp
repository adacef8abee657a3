#include "offline/SelfTest.h"

#include "control/ui/UiServices.h"
#include "control/xRicambi.h"
#include "offline/frmMain.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace quarvel {

namespace {

void say(const QString &line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class AnsweringDialogs : public kx::ui::UiServices
{
public:
    int messageBox(QWidget *, const QString &text, int style, const QString &title) override
    {
        QString flat = text;
        flat.replace(u"\r\n"_s, u"\\n"_s);
        say(u"message="_s + QString::number(style) + u'\t' + title + u'\t' + flat);
        return (style & 7) == kx::ui::Mb::YesNo ? kx::ui::Mb::AnswerNo : kx::ui::Mb::AnswerOK;
    }
    QString browseForFolder(const QString &, QWidget *, const QString &) override { return {}; }
};

QString rowText(QWidget *viewer, int column)
{
    auto *e = viewer->findChild<QLineEdit *>(u"testo%1_0"_s.arg(column));
    return e ? e->text() : QString();
}

// Clicks each drawing in turn and sweeps the pointer over it until a part's row fills.
void reportHover(xRicambi *viewer, QTreeWidget *tree)
{
    auto *surface = viewer->findChild<QWidget *>(u"Picture1"_s);
    if (!surface) return;
    for (int t = 0; t < tree->topLevelItemCount(); ++t) {
        QTreeWidgetItem *top = tree->topLevelItem(t);
        for (int c = 0; c < top->childCount(); ++c) {
            QTreeWidgetItem *node = top->child(c);
            emit tree->itemClicked(node, 0);
            if (!surface->isVisible()) continue;
            const QSize s = surface->size();
            for (int y = 2; y < s.height(); y += 6) {
                for (int x = 2; x < s.width(); x += 6) {
                    const QPointF at(x, y);
                    QMouseEvent move(QEvent::MouseMove, at, surface->mapToGlobal(at), Qt::NoButton,
                                     Qt::NoButton, Qt::NoModifier);
                    QApplication::sendEvent(surface, &move);
                    if (!rowText(viewer, 0).isEmpty()) {
                        say(u"hover="_s + node->text(0) + u'\t' + rowText(viewer, 0) + u'\t' +
                            rowText(viewer, 1) + u'\t' + rowText(viewer, 2));
                        return;
                    }
                }
            }
        }
    }
}

// Copies the link of the first part row through its context menu, as a user does, and reports
// what the clipboard then holds.
void reportCopiedLink(xRicambi *viewer)
{
    auto *code = viewer->findChild<QLineEdit *>(u"testo0_0"_s);
    if (!code || code->text().isEmpty()) return;
    QContextMenuEvent open(QContextMenuEvent::Mouse, QPoint(5, 5), code->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(code, &open);
    auto *menu = viewer->findChild<QMenu *>(u"mnuParte"_s);
    auto *copy = menu ? menu->findChild<QAction *>(u"actCopiaCollegamento"_s) : nullptr;
    if (!copy) return;
    copy->trigger();
    menu->close();
    say(u"copied="_s + QGuiApplication::clipboard()->text());
}

// The drawing as shown: its zoom, its place, and how many pixels of the first outline colour
// (pure blue) the surface shows.
void reportView(xRicambi *viewer)
{
    auto *surface = viewer->findChild<QWidget *>(u"Picture1"_s);
    if (!surface || surface->isHidden()) return;
    const QRectF s = viewer->surfaceTwips();
    say(u"zoom="_s + QString::number(double(viewer->viewScale() / viewer->fitScale()), 'f', 3));
    say(u"surface="_s + QString::number(s.left()) + u',' + QString::number(s.top()) + u',' +
        QString::number(s.width()) + u',' + QString::number(s.height()));
    const QImage shot = surface->grab().toImage();
    int blue = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            blue += (shot.pixel(x, y) & 0xffffff) == 0x0000ff;
    say(u"outline-pixels="_s + QString::number(blue));
}

// Uses the search and print windows as a user does: opens the search window and waits for its
// page, closes it, opens the print window of the drawing shown and prints it through the print
// dialog into the PDF file `pdf`; reports each step and quits. The windows are found by their
// object names and reached through signals by name: the program links no browser engine itself.
class PagesDriver : public QObject
{
    Q_OBJECT
public:
    PagesDriver(xRicambi *viewer, const QString &pdf) : QObject(viewer), mViewer(viewer), mPdf(pdf)
    {
        connect(&mTimer, &QTimer::timeout, this, &PagesDriver::poll);
    }

    void start()
    {
        // The first drawing shown, for the print window.
        auto *tree = mViewer->findChild<QTreeWidget *>(u"tvImmagini"_s);
        if (tree && tree->topLevelItemCount() > 0 && tree->topLevelItem(0)->childCount() > 0)
            emit tree->itemClicked(tree->topLevelItem(0)->child(0), 0);
        mSince.start();
        mTimer.start(0);
        click(mViewer->findChild<QToolButton *>(u"cmdCerca_0"_s));
    }

private slots:
    void searchReady()
    {
        if (mStage != Stage::SearchLoading) return;
        say(u"search-caption="_s + mView->window()->windowTitle());
        QMetaObject::invokeMethod(mView->window(), "reject", Qt::QueuedConnection);
        mStage = Stage::SearchClosing;
    }
    void printPageLoaded(bool ok)
    {
        if (mStage != Stage::PrintLoading || !mView) return;
        say(u"print-caption="_s + mView->window()->windowTitle());
        say(u"print-page-loaded="_s + QString::number(ok ? 1 : 0));
        mStage = Stage::PrintDialog;
        click(mView->window()->findChild<QToolButton *>(u"cmdStampa"_s));
    }

private:
    enum class Stage {
        SearchOpening,
        SearchLoading,
        SearchClosing,
        PrintOpening,
        PrintLoading,
        PrintDialog,
        Printing,
        Closing
    };

    static void click(QToolButton *button)
    {
        // Queued: a button that opens a modal window returns only when it is closed.
        if (button) QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
    }

    // The browser control of the page window being opened, other than `old`. Found in the first
    // pass of the event loop after it was made, before its page can have finished loading.
    static QWidget *pageView(const QObject *old)
    {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *view = top->findChild<QWidget *>(u"iectl2"_s);
            if (view && view != old) return view;
        }
        return nullptr;
    }

    void poll()
    {
        if (mSince.elapsed() > 100000) {
            say(u"pages=stopped at step "_s + QString::number(int(mStage)));
            QApplication::exit(3);
            return;
        }
        QWidget *modal = QApplication::activeModalWidget();
        switch (mStage) {
        case Stage::SearchOpening:
            if (QWidget *view = pageView(nullptr)) {
                mView = view;
                connect(view->window(), SIGNAL(searchPageReady()), this, SLOT(searchReady()));
                mStage = Stage::SearchLoading;
            }
            break;
        case Stage::SearchClosing:
            if (!modal) {
                mStage = Stage::PrintOpening;
                click(mViewer->findChild<QToolButton *>(u"cmdStampa"_s));
            }
            break;
        case Stage::PrintOpening:
            if (QWidget *view = pageView(mView)) {
                mView = view;
                connect(view, SIGNAL(loadFinished(bool)), this, SLOT(printPageLoaded(bool)));
                mStage = Stage::PrintLoading;
            }
            break;
        case Stage::PrintDialog:
            if (modal && modal->inherits("QPrintDialog")) {
                // The printer list ends with printing to a file.
                if (auto *printers = modal->findChild<QComboBox *>(u"printers"_s))
                    printers->setCurrentIndex(printers->count() - 1);
                if (auto *file = modal->findChild<QLineEdit *>(u"filename"_s)) file->setText(mPdf);
                QMetaObject::invokeMethod(modal, "accept", Qt::QueuedConnection);
                mStage = Stage::Printing;
            }
            break;
        case Stage::Printing:
            if (QFileInfo::exists(mPdf) && mView) {
                say(u"printed="_s + mPdf);
                QMetaObject::invokeMethod(mView->window(), "reject", Qt::QueuedConnection);
                mStage = Stage::Closing;
            }
            break;
        case Stage::Closing:
            if (!modal) QApplication::quit();
            break;
        case Stage::SearchLoading:
        case Stage::PrintLoading:
            break;
        }
        // At every pass while a window is being opened; otherwise now and then.
        mTimer.setInterval(mStage == Stage::SearchOpening || mStage == Stage::PrintOpening ? 0
                                                                                           : 20);
    }

    xRicambi *mViewer;
    QString mPdf;
    QTimer mTimer;
    QElapsedTimer mSince;
    Stage mStage = Stage::SearchOpening;
    QPointer<QWidget> mView;
};

// KX_QUARVEL_SELFTEST_SHOT names a PNG file that gets the window as shown, with the catalogue
// menu drawn open over it when KX_QUARVEL_SELFTEST_MENU is set.
void saveShot(frmMain *window)
{
    const QString path = qEnvironmentVariable("KX_QUARVEL_SELFTEST_SHOT");
    if (path.isEmpty()) return;
    QImage shot = window->grab().toImage();
    auto *menu = window->findChild<QMenu *>(u"mnuCataloghi"_s);
    if (menu && !qEnvironmentVariableIsEmpty("KX_QUARVEL_SELFTEST_MENU")) {
        const QList<QAction *> bar = window->menuBar()->actions();
        const QRect title = bar.isEmpty() ? QRect() : window->menuBar()->actionGeometry(bar[0]);
        const QPoint at = window->menuBar()->mapTo(window, title.bottomLeft());
        menu->popup(window->mapToGlobal(at));
        QApplication::processEvents();
        QPainter p(&shot);
        p.drawImage(at, menu->grab().toImage());
        menu->hide();
    }
    shot.save(path);
    say(u"shot="_s + path);
}

// What a user did before the report: KX_QUARVEL_SELFTEST_GEOMETRY "x,y,w,h" puts the window
// there, no longer maximized; KX_QUARVEL_SELFTEST_FILTER is typed into the drawing list's filter;
// KX_QUARVEL_SELFTEST_ZOOM N presses the zoom-in button N times.
void actAsUser(frmMain *window)
{
    const QStringList g = qEnvironmentVariable("KX_QUARVEL_SELFTEST_GEOMETRY").split(u',');
    if (g.size() == 4) {
        window->showNormal();
        window->setGeometry(g[0].toInt(), g[1].toInt(), g[2].toInt(), g[3].toInt());
        QApplication::processEvents();
    }
    const QString filterText = qEnvironmentVariable("KX_QUARVEL_SELFTEST_FILTER");
    auto *filter = window->viewer()->findChild<QLineEdit *>(u"txtFiltro"_s);
    if (filter && !filterText.isEmpty()) filter->setText(filterText);
    const int zoomIn = qEnvironmentVariableIntValue("KX_QUARVEL_SELFTEST_ZOOM");
    auto *button = window->viewer()->findChild<QToolButton *>(u"cmdZoom_0"_s);
    for (int i = 0; button && i < zoomIn; ++i)
        button->click();
}

} // namespace

bool SelfTestRequested()
{
    return !qEnvironmentVariableIsEmpty("KX_QUARVEL_SELFTEST");
}

void InstallSelfTestDialogs()
{
    static AnsweringDialogs dialogs;
    kx::ui::setUiServices(&dialogs);
}

void ScheduleSelfTestReport(frmMain *window, const QElapsedTimer &sinceStart, qint64 treeMs)
{
    const QElapsedTimer started = sinceStart;
    QTimer::singleShot(0, window, [window, started, treeMs] {
        actAsUser(window);
        say(u"caption="_s + window->windowTitle());
        say(u"maximized="_s + QString::number(window->isMaximized() ? 1 : 0));
        say(u"size="_s + QString::number(window->width()) + u'x' +
            QString::number(window->height()));
        say(u"progname="_s + window->Progname());
        const QRect normal = window->normalGeometry();
        say(u"geometry="_s + QString::number(normal.x()) + u',' + QString::number(normal.y()) +
            u',' + QString::number(normal.width()) + u',' + QString::number(normal.height()));
        if (auto *menu = window->findChild<QMenu *>(u"mnuCataloghi"_s)) {
            for (QAction *a : menu->actions())
                say(u"catalogue="_s + a->data().toString() + u'\t' +
                    (a->isChecked() ? u"*"_s : u""_s) + u'\t' + a->text());
        }
        say(u"tree-ms="_s + QString::number(treeMs));
        xRicambi *viewer = window->viewer();
        auto *tree = viewer->findChild<QTreeWidget *>(u"tvImmagini"_s);
        if (tree) {
            for (int t = 0; t < tree->topLevelItemCount(); ++t) {
                QTreeWidgetItem *top = tree->topLevelItem(t);
                QStringList kids;
                for (int c = 0; c < top->childCount(); ++c)
                    kids << top->child(c)->text(0);
                say(u"node="_s + top->text(0) + u'\t' + kids.join(u','));
            }
            if (QTreeWidgetItem *current = tree->currentItem())
                say(u"selected="_s + current->text(0));
            reportView(viewer);
            const QString mode = qEnvironmentVariable("KX_QUARVEL_SELFTEST");
            if (mode == u"hover"_s || mode == u"link"_s) reportHover(viewer, tree);
            if (mode == u"link"_s) reportCopiedLink(viewer);
        }
        say(u"shown-ms="_s + QString::number(started.elapsed()));
        saveShot(window);
        if (qEnvironmentVariable("KX_QUARVEL_SELFTEST") == u"pages"_s) {
            (new PagesDriver(viewer, qEnvironmentVariable("KX_QUARVEL_SELFTEST_PDF")))->start();
            return;
        }
        QApplication::quit();
    });
}

} // namespace quarvel

#include "SelfTest.moc"
