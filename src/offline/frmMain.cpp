#include "offline/frmMain.h"

#include "control/xRicambi.h"
#include "offline/Catalogues.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QScreen>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {
// The window's and the viewer's back colour (blue 255, green 248, red 240).
const QColor BackColour(240, 248, 255);
// One press of the zoom buttons (and one wheel notch) enlarges or reduces by this factor.
constexpr double ZoomStep = 1.1;
} // namespace

frmMain::frmMain(const QString &activeProgName, QWidget *parent)
    : QMainWindow(parent), ActiveProgName(activeProgName)
{
    setObjectName(u"frmMain"_s);
    setWindowIcon(QIcon(u":/quarvel/quarvel.svg"_s));

    // The viewer reads its design-time settings and starts itself; it asks this window for
    // "ProgName" while doing so.
    xRicambi1 = new xRicambi(this);
    xRicambi1->setObjectName(u"xRicambi1"_s);
    xRicambi1->setHost(this);
    xRicambi1->setBackColor(BackColour);
    QFont font;
    font.setFamilies({u"MS Sans Serif"_s, u"DejaVu Sans"_s});
    font.setPointSizeF(8.25);
    xRicambi1->readProperties(
        QVariantMap{{u"Listino"_s, u"0"_s}, {u"Offline"_s, true}, {u"Font"_s, font}});
    // The viewer fills the window whatever its size.
    setCentralWidget(xRicambi1);
    connect(xRicambi1, &xRicambi::DisegnoMostrato, this, &frmMain::drawingShown);

    setWindowTitle(xRicambi1->CatalogueCaption());
    QPalette pal = palette();
    pal.setColor(QPalette::Window, xRicambi1->BackColor());
    setPalette(pal);
    setAutoFillBackground(true);
    fillCatalogueMenu();
    quarvel::MarkUsed(ActiveProgName);
}

QString frmMain::Progname() const
{
    return ActiveProgName.isEmpty() ? u"Ricambi"_s : ActiveProgName;
}

std::optional<QVariant> frmMain::hostProperty(const QString &name)
{
    if (name.compare(u"ProgName"_s, Qt::CaseInsensitive) == 0) return QVariant(Progname());
    return std::nullopt;
}

void frmMain::drawingShown(const QString &drawing)
{
    mDrawing = drawing;
    const QString catalogue = xRicambi1->CatalogueCaption();
    setWindowTitle(drawing.isEmpty() ? catalogue : drawing + u" - "_s + catalogue);
}

// With more than one catalogue installed, a menu lists them all, the most recently used first,
// with the day each was last used; the one shown is checked, another opens in its own window.
void frmMain::fillCatalogueMenu()
{
    const QList<quarvel::InstalledCatalogue> all = quarvel::InstalledCatalogues();
    if (all.size() < 2) return;
    mCatalogues = menuBar()->addMenu(xRicambi1->Traduci(u"Cataloghi"_s, u"&Cataloghi"_s));
    mCatalogues->setObjectName(u"mnuCataloghi"_s);
    const QLocale locale;
    for (const quarvel::InstalledCatalogue &c : all) {
        const QString day = c.lastUsed.isValid()
                                ? locale.toString(c.lastUsed.toLocalTime(), QLocale::ShortFormat)
                                : QString();
        QAction *a = mCatalogues->addAction(quarvel::CatalogueLabel(c) + u'\t' + day);
        a->setData(c.name);
        a->setCheckable(true);
        a->setChecked(c.name == ActiveProgName);
        connect(a, &QAction::triggered, this, [this, name = c.name] { openCatalogue(name); });
    }
}

void frmMain::openCatalogue(const QString &name)
{
    if (name == ActiveProgName) {
        for (QAction *a : mCatalogues->actions())
            a->setChecked(a->data().toString() == name);
        return;
    }
    // Each catalogue has a process of its own, as its launcher starts it: the viewer's state is
    // one per process. This window closes only when the other one could be started.
    rememberView();
    if (QProcess::startDetached(QCoreApplication::applicationFilePath(), {u"--catalogue"_s, name}))
        close();
}

bool frmMain::showRemembered(const QString &drawing, const QString &part)
{
    const quarvel::RememberedView last = quarvel::RememberedViewOf(ActiveProgName);
    if (last.geometry.isEmpty() || !restoreGeometry(last.geometry)) {
        // Without a window manager nobody maximizes the window: it gets the screen's free area.
        if (QScreen *screen = QGuiApplication::primaryScreen())
            setGeometry(screen->availableGeometry());
        showMaximized();
    } else {
        show();
    }
    // Once the window has its size, so the drawing is fitted to the view it is shown in.
    QCoreApplication::processEvents();
    if (!drawing.isEmpty()) return xRicambi1->ApriDisegno(drawing, part);
    if (last.drawing.isEmpty() || !xRicambi1->ApriDisegno(last.drawing)) return true;
    // The zoom as the buttons reach it, step by step about the view's centre.
    if (last.zoom > 0) {
        const int steps = int(std::lround(std::log(last.zoom) / std::log(ZoomStep)));
        auto *button =
            xRicambi1->findChild<QAbstractButton *>(steps > 0 ? u"cmdZoom_0"_s : u"cmdZoom_1"_s);
        for (int i = 0; button && i < std::abs(steps) && i < 100; ++i)
            button->click();
    }
    return true;
}

void frmMain::rememberView() const
{
    quarvel::RememberedView v;
    v.geometry = saveGeometry();
    v.drawing = mDrawing;
    if (!mDrawing.isEmpty() && xRicambi1->fitScale() > 0)
        v.zoom = double(xRicambi1->viewScale()) / double(xRicambi1->fitScale());
    quarvel::Remember(ActiveProgName, v);
}

void frmMain::closeEvent(QCloseEvent *event)
{
    rememberView();
    QMainWindow::closeEvent(event);
}
