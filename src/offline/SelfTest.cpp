#include "offline/SelfTest.h"

#include "control/ui/UiServices.h"
#include "control/xRicambi.h"
#include "offline/frmMain.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>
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

class AnsweringDialogs : public MUtil::UiServices
{
public:
    int messageBox(QWidget *, const QString &text, int style, const QString &title) override
    {
        QString flat = text;
        flat.replace(u"\r\n"_s, u"\\n"_s);
        say(u"message="_s + QString::number(style) + u'\t' + title + u'\t' + flat);
        return (style & 7) == MUtil::Mb::YesNo ? MUtil::Mb::AnswerNo : MUtil::Mb::AnswerOK;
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

} // namespace

bool SelfTestRequested()
{
    return !qEnvironmentVariableIsEmpty("KX_QUARVEL_SELFTEST");
}

void InstallSelfTestDialogs()
{
    static AnsweringDialogs dialogs;
    MUtil::setUiServices(&dialogs);
}

void ScheduleSelfTestReport(frmMain *window, const QElapsedTimer &sinceStart, qint64 treeMs)
{
    const QElapsedTimer started = sinceStart;
    QTimer::singleShot(0, window, [window, started, treeMs] {
        say(u"caption="_s + window->windowTitle());
        say(u"maximized="_s + QString::number(window->isMaximized() ? 1 : 0));
        say(u"size="_s + QString::number(window->width()) + u'x' +
            QString::number(window->height()));
        say(u"progname="_s + window->Progname());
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
            if (qEnvironmentVariable("KX_QUARVEL_SELFTEST") == u"hover"_s)
                reportHover(viewer, tree);
        }
        say(u"shown-ms="_s + QString::number(started.elapsed()));
        QApplication::quit();
    });
}

} // namespace quarvel
