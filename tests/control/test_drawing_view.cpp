// The drawing view on its own: a real surface in a real viewport (offscreen), zones from a MEMO
// text, and the detail rows as plain line edits. No viewer widget around it.
#include "control/core/ViewMath.h"
#include "control/core/ViewerState.h"
#include "control/core/Zones.h"
#include "control/data/xmlRecordset.h"
#include "control/view/DrawingSurface.h"
#include "control/view/DrawingView.h"
#include "control/view/PictureHolder.h"

#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The view as the viewer's layout places it at its design size.
constexpr double ViewW = 8985, ViewH = 7125;

// Three closed zones: K-1 twice (top left, bottom right), K-2 once (top right). Drawing units.
const QString Memo = u"5,100;100,300;100,300;300,100;300,100;100,K-1|"
                     "5,1000;1000,1200;1000,1200;1200,1000;1200,1000;1000,K-1|"
                     "5,1500;200,1700;200,1700;400,1500;400,1500;200,K-2"_s;

struct Rig
{
    QTemporaryDir dir;
    QFrame viewport;
    QWidget rowsOwner;
    kx::view::DrawingSurface *surface = new kx::view::DrawingSurface(&viewport);
    kx::ZoneTable zones;
    kx::view::DrawingView::DetailRows rows;
    std::unique_ptr<kx::view::DrawingView> view;

    Rig()
    {
        viewport.resize(qRound(kx::TwipsToPx(ViewW)), qRound(kx::TwipsToPx(ViewH)));
        for (int r = 0; r < 5; ++r) {
            rows.code[size_t(r)] = new QLineEdit(&rowsOwner);
            rows.description[size_t(r)] = new QLineEdit(&rowsOwner);
            rows.price[size_t(r)] = new QLineEdit(&rowsOwner);
        }
        view = std::make_unique<kx::view::DrawingView>(viewport, *surface, zones, rows);
        view->setViewSize(ViewW, ViewH);
        viewport.show();
        surface->hide();
    }

    QString picture(const QString &name, int w, int h)
    {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(Qt::white);
        const QString path = dir.filePath(name);
        img.save(path);
        return path;
    }

    // The picture shown with the three zones and their descriptions and prices.
    void showWithZones()
    {
        ASSERT_TRUE(view->showFitted(picture(u"d.png"_s, 1600, 1200)));
        kx::LoadZones(zones, Memo, u"|"_s, u',');
        xmlRecordset prices;
        prices.Carica(u"<DATI><R><COD>K-1</COD><DES>Bolt</DES><PR>1,5</PR></R>"
                      "<R><COD>K-2</COD><DES>Nut</DES><PR>1234,25</PR></R></DATI>"_s);
        ASSERT_TRUE(kx::ApplyZonePrices(zones, prices));
        view->repaintBare();
    }

    // A surface pixel at drawing units (x, y).
    QPointF at(double x, double y) const
    {
        return QPointF(surface->width() * x / 2000, surface->height() * y / 2000);
    }
    void hoverAt(double x, double y)
    {
        const QPointF p = at(x, y);
        QMouseEvent move(QEvent::MouseMove, p, surface->mapToGlobal(p), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(surface, &move);
    }
    void wheel(int delta)
    {
        const QPointF p(surface->width() / 2.0, surface->height() / 2.0);
        QWheelEvent e(p, surface->mapToGlobal(p), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(surface, &e);
    }
    QString row(int r) const
    {
        return rows.code[size_t(r)]->text() + u'|' + rows.description[size_t(r)]->text() + u'|' +
               rows.price[size_t(r)]->text();
    }
};

} // namespace

TEST(DrawingView, PointerLightsTheZonesUnderItAndFillsTheRows)
{
    Rig t;
    t.showWithZones();
    struct Case
    {
        const char *where;
        double x, y;
        int lit0, lit1, lit2; // outlines of zones 0, 1, 2
        QString row0;
    };
    const Case cases[] = {
        // Either place of K-1 outlines both; the row names the part once.
        {"first K-1", 200, 200, 1, 1, 0, u"K-1|Bolt|1.50"_s},
        {"second K-1", 1100, 1150, 1, 1, 0, u"K-1|Bolt|1.50"_s},
        {"K-2", 1600, 300, 0, 0, 1, u"K-2|Nut|1,234.25"_s},
        {"between zones", 800, 800, 0, 0, 0, u"||"_s},
        // Back on a part after the empty spot: the earlier outlines never linger.
        {"K-2 again", 1650, 250, 0, 0, 1, u"K-2|Nut|1,234.25"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where);
        t.hoverAt(c.x, c.y);
        EXPECT_EQ(t.surface->outlineCount(0), c.lit0);
        EXPECT_EQ(t.surface->outlineCount(1), c.lit1);
        EXPECT_EQ(t.surface->outlineCount(2), c.lit2);
        EXPECT_EQ(t.surface->outlineCount(), c.lit0 + c.lit1 + c.lit2);
        EXPECT_EQ(t.row(0), c.row0);
        EXPECT_EQ(t.row(1), u"||"_s);
    }
    // The row shows the hit's colour: the first row's.
    EXPECT_EQ(t.rows.code[0]->palette().color(QPalette::Text).rgb() & 0xffffff,
              kx::HighlightColours[1] & 0xffffff);
}

TEST(DrawingView, FitsZoomsAndPansWithinTheView)
{
    Rig t;
    ASSERT_TRUE(t.view->showFitted(t.picture(u"wide.png"_s, 3000, 2000)));
    // Wider than the view: the width fits, the surface at the view's corner.
    const float fit = float(ViewW / kx::PxToTwips(3000));
    EXPECT_FLOAT_EQ(t.view->fitScale(), fit);
    EXPECT_FLOAT_EQ(t.view->viewScale(), fit);
    EXPECT_EQ(t.view->surfaceTwips(),
              QRectF(0, 0, 45000.0 * t.view->fitScale(), 30000.0 * t.view->fitScale()));
    EXPECT_EQ(t.surface->geometry(), QRect(0, 0, 599, 399));
    EXPECT_TRUE(t.surface->isVisible());

    t.view->zoom(0);
    EXPECT_NEAR(t.view->viewScale(), fit * 1.1, 1e-6);
    EXPECT_NEAR(t.view->surfaceTwips().width(), 45000.0 * fit * 1.1, 1);
    // A step is a tenth of the width shown; the left edge comes at most 300 twips inside.
    const double step = t.view->surfaceTwips().width() / 10;
    const double left = t.view->surfaceTwips().left();
    t.view->pan(1);
    EXPECT_NEAR(t.view->surfaceTwips().left(), left - step, 1);
    t.view->pan(3);
    t.view->pan(3);
    EXPECT_EQ(t.view->surfaceTwips().left(), 300);
    EXPECT_EQ(t.surface->x(), 20);
    t.view->zoom(2);
    EXPECT_FLOAT_EQ(t.view->viewScale(), fit);
    EXPECT_EQ(t.view->surfaceTwips().topLeft(), QPointF(0, 0));

    // The wheel over the surface goes through the same state.
    t.wheel(120);
    EXPECT_NEAR(t.view->viewScale(), fit * 1.1, 1e-5);

    // A smaller view: the drawing is fitted again.
    t.view->setViewSize(ViewW / 2, ViewH / 2);
    t.view->refit(true);
    EXPECT_FLOAT_EQ(t.view->fitScale(), fit / 2);
    EXPECT_FLOAT_EQ(t.view->viewScale(), fit / 2);
}

TEST(DrawingView, ZoomStopsWhereAWindowCanNoLongerGrow)
{
    Rig t;
    ASSERT_TRUE(t.view->showFitted(t.picture(u"d.png"_s, 1200, 900)));
    for (int i = 0; i < 80; ++i)
        t.view->zoom(0);
    const double widthPx = kx::TwipsToPx(t.view->surfaceTwips().width());
    EXPECT_LE(widthPx, kx::view::DrawingView::MaxSurfacePx);
    EXPECT_GT(widthPx * 1.1, kx::view::DrawingView::MaxSurfacePx);
    EXPECT_EQ(t.surface->width(), qRound(widthPx));
    // Reducing still works from there.
    const float top = t.view->viewScale();
    t.view->zoom(1);
    EXPECT_NEAR(t.view->viewScale(), top / 1.1, 1e-5);
}

TEST(DrawingView, SmallPicturesAreNeverEnlargedButThePlaceholderIs)
{
    Rig t;
    const QString small = t.picture(u"small.png"_s, 60, 40);
    ASSERT_TRUE(t.view->showFitted(small));
    EXPECT_FLOAT_EQ(t.view->fitScale(), 1);
    EXPECT_EQ(t.surface->size(), QSize(60, 40));

    t.view->showPlaceholder(small);
    EXPECT_FLOAT_EQ(t.view->fitScale(), float(ViewW / kx::PxToTwips(60)));
    EXPECT_EQ(t.surface->width(), 599);
    EXPECT_TRUE(t.surface->isVisible());
}

TEST(DrawingView, FramingAPartOutlinesEveryPlaceOfIt)
{
    Rig t;
    t.showWithZones();
    const float fit = t.view->fitScale();
    // Codes match without case and trailing blanks.
    ASSERT_TRUE(t.view->frame(u"k-1  "_s));
    EXPECT_EQ(t.view->hover().HighlightList, u" 0* 1*"_s);
    EXPECT_EQ(t.surface->outlineCount(0), 1);
    EXPECT_EQ(t.surface->outlineCount(1), 1);
    EXPECT_EQ(t.surface->outlineCount(2), 0);
    EXPECT_GT(t.view->viewScale(), fit);
    // Both places are in the view.
    const QRectF inView(0, 0, ViewW, ViewH);
    const QRectF s = t.view->surfaceTwips();
    for (const QPointF &p : {QPointF(100, 100), QPointF(1200, 1200)})
        EXPECT_TRUE(inView.contains(s.topLeft() +
                                    QPointF(p.x() / 2000 * s.width(), p.y() / 2000 * s.height())));

    // A pointer movement takes the framed outlines over.
    t.hoverAt(1600, 300);
    EXPECT_EQ(t.surface->outlineCount(0), 0);
    EXPECT_EQ(t.surface->outlineCount(2), 1);

    EXPECT_FALSE(t.view->frame(u"K-9"_s));
    t.view->hide();
    EXPECT_FALSE(t.view->frame(u"K-1"_s));
    EXPECT_TRUE(t.view->hover().HighlightList.isEmpty());
    EXPECT_EQ(t.surface->outlineCount(), 0);
}

// Framing a small part keeps it in context: a raster drawing is never enlarged past twice its
// natural size, and the part stands in the middle of the view with room around it.
TEST(DrawingView, FramingASmallPartStopsAtTwiceTheNaturalSize)
{
    Rig t;
    t.showWithZones();
    kx::LoadZones(t.zones, u"5,900;900,910;900,910;910,900;910,900;900,K-3"_s, u"|"_s, u',');
    ASSERT_TRUE(t.view->frame(u"K-3"_s));
    EXPECT_GT(t.view->viewScale(), t.view->fitScale());
    EXPECT_LE(t.view->viewScale(), 2.0f + 1e-4f);
    const QRectF s = t.view->surfaceTwips();
    const QPointF centre =
        s.topLeft() + QPointF(905.0 / 2000 * s.width(), 905.0 / 2000 * s.height());
    EXPECT_NEAR(centre.x(), ViewW / 2, ViewW * 0.05);
    EXPECT_NEAR(centre.y(), ViewH / 2, ViewH * 0.05);
}

TEST(DrawingView, NothingShownMeansGesturesAndFramingDoNothing)
{
    Rig t;
    const QString broken = t.dir.filePath(u"broken.png"_s);
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
    f.close();
    kx::LoadZones(t.zones, Memo, u"|"_s, u',');

    EXPECT_FALSE(t.view->showFitted(broken));
    EXPECT_FALSE(t.view->showsPicture());
    EXPECT_FALSE(t.view->frame(u"K-1"_s));
    const float scale = t.view->viewScale();
    t.wheel(120);
    EXPECT_EQ(t.view->viewScale(), scale);

    // A drawing shown, then hidden: the wheel no longer moves it, even on a surface someone
    // else showed again.
    ASSERT_TRUE(t.view->showFitted(t.picture(u"d.png"_s, 800, 600)));
    t.view->hide();
    EXPECT_TRUE(t.surface->isHidden());
    const float shown = t.view->viewScale();
    t.surface->show();
    t.wheel(120);
    EXPECT_EQ(t.view->viewScale(), shown);
    // Cleared: the picture is let go as well.
    t.view->clear();
    EXPECT_TRUE(t.view->picture().isNull());
    EXPECT_TRUE(t.surface->isHidden());
}

TEST(DrawingView, TheSurfaceOutlivesTheView)
{
    Rig t;
    t.showWithZones();
    t.hoverAt(200, 200);
    t.view.reset();
    // Neither a paint nor a pointer movement reaches what the view held.
    t.surface->repaint();
    t.hoverAt(1600, 300);
    EXPECT_EQ(t.rows.code[0]->text(), u"K-1"_s);
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
