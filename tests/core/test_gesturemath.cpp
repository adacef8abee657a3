// Zooming about a point, dragging within the buttons' limits, and framing zones.
#include "control/core/GestureMath.h"

#include <gtest/gtest.h>

using namespace kx;

TEST(GestureMath, ZoomAboutKeepsTheAnchoredPointStill)
{
    struct Case
    {
        QPointF anchor;
        double factor;
    };
    const Case cases[] = {{{0, 0}, 1.1},
                          {{4000, 3000}, 1.1},
                          {{1234, 567}, 1 / 1.1},
                          {{-500, 200}, 1.21},
                          {{8000, 6000}, 2.0}};
    for (const Case &c : cases) {
        ViewState v{0.5f, 0.5f, 16000, 12000};
        SurfaceGeom g{-300, 150, 8000, 6000};
        // The drawing point under the anchor, as a share of the surface.
        const double fx = (c.anchor.x() - g.Left) / g.Width, fy = (c.anchor.y() - g.Top) / g.Height;
        ASSERT_TRUE(ZoomAbout(v, g, c.factor, c.anchor, 1e9));
        EXPECT_NEAR(v.ViewScale, 0.5 * c.factor, 1e-6);
        EXPECT_NEAR(g.Width, 16000 * v.ViewScale, 1e-3);
        EXPECT_NEAR(g.Height, 12000 * v.ViewScale, 1e-3);
        EXPECT_NEAR(g.Left + fx * g.Width, c.anchor.x(), 1e-3) << c.factor;
        EXPECT_NEAR(g.Top + fy * g.Height, c.anchor.y(), 1e-3) << c.factor;
    }
}

TEST(GestureMath, ZoomAboutRefusesWhatPassesTheLimits)
{
    ViewState v{1, 1, 8000, 6000};
    SurfaceGeom g{0, 0, 8000, 6000};
    const SurfaceGeom before = g;
    EXPECT_FALSE(ZoomAbout(v, g, 1.1, {0, 0}, 8500)); // wider than the window system allows
    EXPECT_FALSE(ZoomAbout(v, g, 0.05, {0, 0}, 1e9)); // below a tenth of the fitted size
    EXPECT_FALSE(ZoomAbout(v, g, 0, {0, 0}, 1e9));
    EXPECT_FALSE(ZoomAbout(v, g, std::nan(""), {0, 0}, 1e9));
    EXPECT_EQ(g, before);
    EXPECT_FLOAT_EQ(v.ViewScale, 1);
    EXPECT_TRUE(ZoomAbout(v, g, 1 / 1.1, {0, 0}, 8500)); // shrinking passes a size limit
}

TEST(GestureMath, DragKeepsTheButtonsEdgeRules)
{
    struct Case
    {
        SurfaceGeom from;
        double dx, dy;
        double left, top;
    };
    const Case cases[] = {
        {{0, 0, 8000, 6000}, 150, 90, 150, 90},           // free move
        {{0, 0, 8000, 6000}, 900, 600, 300, 300},         // the top-left edge stops 300 inside
        {{-1000, -400, 8000, 6000}, 2000, 0, 300, -400},  // dragging right from the left
        {{0, 0, 8000, 6000}, -9000, -7000, -8000, -6000}, // the far edge meets the view's edge
        {{-7900, -5950, 8000, 6000}, -200, -200, -8000, -6000},
        {{600, 450, 8000, 6000}, 30, 30, 600, 450},   // already past 300: not pulled back,
        {{600, 450, 8000, 6000}, -30, -45, 570, 405}, // and free to come back
        {{10.4, 0, 8000, 6000}, 0.2, 0, 11, 0},       // whole twips, half to even
    };
    for (const Case &c : cases) {
        SurfaceGeom g = c.from;
        DragPan(g, c.dx, c.dy);
        EXPECT_DOUBLE_EQ(g.Left, c.left) << c.from.Left << " + " << c.dx;
        EXPECT_DOUBLE_EQ(g.Top, c.top) << c.from.Top << " + " << c.dy;
        EXPECT_EQ(g.Width, c.from.Width);
    }
}

TEST(GestureMath, FrameShowsTheRectangleCentredWithItsMargin)
{
    const double viewW = 9000, viewH = 7000;
    ViewState v{0.5f, 0.5f, 16000, 12000};
    SurfaceGeom g;
    // A part in the drawing's lower right quarter.
    const QRectF part(1500, 1500, 200, 100);
    ASSERT_TRUE(FrameDrawingRect(v, g, part, viewW, viewH, 0.1, 8));
    auto onView = [&](QPointF d) {
        return QPointF(g.Left + d.x() / 2000 * g.Width, g.Top + d.y() / 2000 * g.Height);
    };
    const QRectF shown(onView(part.topLeft()), onView(part.bottomRight()));
    EXPECT_GE(shown.left(), 0);
    EXPECT_GE(shown.top(), 0);
    EXPECT_LE(shown.right(), viewW);
    EXPECT_LE(shown.bottom(), viewH);
    EXPECT_NEAR(shown.center().x(), viewW / 2, 1);
    EXPECT_NEAR(shown.center().y(), viewH / 2, 1);
    // The rectangle's width with its margins fills the view's width (the tighter side).
    EXPECT_NEAR(shown.width() * 1.2, viewW, 1);
    EXPECT_EQ(ZoomPercent(v), int(std::lround(v.ViewScale / 0.5 * 100)));

    // A part in the drawing's corner: the drawing's edge stays at the view's edge, the part in
    // view.
    ASSERT_TRUE(FrameDrawingRect(v, g, QRectF(20, 30, 100, 80), viewW, viewH, 0.1, 8));
    EXPECT_EQ(g.Left, 0);
    EXPECT_EQ(g.Top, 0);
    EXPECT_LE(onView({120, 110}).x(), viewW);
    EXPECT_LE(onView({120, 110}).y(), viewH);
    EXPECT_GT(v.ViewScale, 0.5f);

    // A tiny part is enlarged only up to the given scale.
    ASSERT_TRUE(FrameDrawingRect(v, g, QRectF(1000, 1000, 1, 1), viewW, viewH, 0.1, 2));
    EXPECT_FLOAT_EQ(v.ViewScale, 2);
    EXPECT_FALSE(FrameDrawingRect(v, g, part, 0, viewH, 0.1, 8));

    // Places spread over the drawing: the fitted view, never smaller.
    ASSERT_TRUE(FrameDrawingRect(v, g, QRectF(0, 0, 2000, 2000), viewW, viewH, 0.1, 8));
    EXPECT_FLOAT_EQ(v.ViewScale, 0.5f);
    EXPECT_EQ(g, (SurfaceGeom{0, 0, 8000, 6000}));
}
