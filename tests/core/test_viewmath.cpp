// Fit, zoom, pan and layout arithmetic.
#include "control/core/ViewMath.h"

#include <gtest/gtest.h>

using namespace kx;

TEST(ViewMath, FitScale)
{
    struct Case
    {
        double viewW, viewH, imageW, imageH;
        bool limit;
        float scale;
    };
    const Case cases[] = {
        {9000, 7000, 4000, 3000, true, 1.0f},  // smaller than the view: natural size
        {9000, 7000, 18000, 7000, true, 0.5f}, // twice as wide, as high
        {9000, 7000, 3000, 1000, false, 3.0f}, // placeholder grows to touch two sides
        {9000, 7000, 1000, 3500, false, 2.0f},
        {9000, 7000, 9000, 14000, true, 0.5f}, // height ratio wins
        {9000, 7000, 9000, 7000, true, 1.0f},
    };
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(*FitScale(c.viewW, c.viewH, c.imageW, c.imageH, c.limit), c.scale)
            << c.imageW << "x" << c.imageH;
    EXPECT_FALSE(FitScale(9000, 7000, 0, 100, true).has_value());
    EXPECT_FALSE(FitScale(9000, 7000, 100, 0, false).has_value());
}

TEST(ViewMath, Zoom)
{
    const ViewState fitted{1, 1, 8000, 6000};
    struct Case
    {
        std::vector<int> clicks;
        double left, top, width, height;
    };
    const Case cases[] = {
        {{0}, -400, -300, 8800, 6600},    {{1}, 400, 300, 8000 / 1.1, 6000 / 1.1},
        {{0, 1}, 40, 30, 8000, 6000},     {{0, 0, 2}, 0, 0, 8000, 6000},
        {{1, 1, 1, 2}, 0, 0, 8000, 6000}, {{7}, 0, 0, 8000, 6000}, // unknown button: nothing moves
    };
    for (const Case &c : cases) {
        ViewState v = fitted;
        SurfaceGeom s = FittedSurface(v);
        for (int click : c.clicks)
            Zoom(click, v, s);
        const double tol = 0.01;
        EXPECT_NEAR(s.Left, c.left, tol);
        EXPECT_NEAR(s.Top, c.top, tol);
        EXPECT_NEAR(s.Width, c.width, tol);
        EXPECT_NEAR(s.Height, c.height, tol);
    }
    // The scale is kept as a float.
    ViewState v = fitted;
    SurfaceGeom s = FittedSurface(v);
    Zoom(0, v, s);
    EXPECT_EQ(v.ViewScale, float(1.1));
}

TEST(ViewMath, Pan)
{
    struct Case
    {
        int button;
        SurfaceGeom before;
        SurfaceGeom after;
    };
    // Displayed size 8000 x 6000.
    const Case cases[] = {
        {0, {0, 0, 8000, 6000}, {0, 300, 8000, 6000}}, // top edge at most 300 inside
        {0, {0, -1000, 8000, 6000}, {0, -400, 8000, 6000}},
        {1, {0, 0, 8000, 6000}, {-800, 0, 8000, 6000}},
        {1, {-7500, 0, 8000, 6000}, {-8000, 0, 8000, 6000}}, // never beyond -Width
        {2, {0, 0, 8000, 6000}, {0, -600, 8000, 6000}},
        {2, {0, -5800, 8000, 6000}, {0, -6000, 8000, 6000}},
        {3, {0, 0, 8000, 6000}, {300, 0, 8000, 6000}},
        {3, {-2000, 0, 8000, 6000}, {-1200, 0, 8000, 6000}},
        {9, {5, 5, 8000, 6000}, {5, 5, 8000, 6000}},
    };
    const ViewState v{1, 1, 8000, 6000};
    for (const Case &c : cases) {
        SurfaceGeom s = c.before;
        Pan(c.button, v, s);
        EXPECT_EQ(s, c.after) << "button " << c.button << " from " << c.before.Left << ","
                              << c.before.Top;
    }

    // Coordinates are rounded half to even: a step of 12.5 twips from 0 gives 12, from 1 gives 14.
    const ViewState small{1, 1, 125, 125};
    SurfaceGeom s{0, 0, 125, 125};
    Pan(1, small, s);
    EXPECT_EQ(s.Left, -12);
    s.Top = -1;
    Pan(2, small, s);
    EXPECT_EQ(s.Top, -14);
    s.Left = 0.5;
    Pan(3, small, s);
    EXPECT_EQ(s.Left, 13);
}

TEST(ViewMath, DrawingUnitsOnTheSurface)
{
    EXPECT_EQ(ZoneVertexOnSurface({1000, 500}, 400, 300), QPointF(200, 75));
    EXPECT_EQ(ZoneVertexOnSurface({2.5f, 3.5f}, 2000, 2000), QPointF(2, 4)); // half to even
    const ZonePoint p = SurfaceToDrawing(200, 75, 400, 300);
    EXPECT_EQ(p, (ZonePoint{1000, 500}));
    EXPECT_EQ(SurfaceToDrawing(5, 5, 0, 300), (ZonePoint{0, 0}));
    EXPECT_EQ(TwipsToPx(15), 1);
    EXPECT_EQ(PxToTwips(600), 9000);
}

TEST(ViewMath, Layout)
{
    const ControlLayout d = Layout(DesignWidth, DesignHeight);
    EXPECT_EQ(d.Frame1, (TwipRect{0, -15, 3675, 765}));
    EXPECT_EQ(d.Frame3D1, (TwipRect{0, 750, 3675, 6405}));
    EXPECT_EQ(d.tvImmagini, (TwipRect{150, 330, 3345, 5925}));
    EXPECT_EQ(d.Panel3D1, (TwipRect{0, 7170, 12645, 2205}));
    EXPECT_EQ(d.xPan, (TwipRect{3675, 0, 9015, 7170}));
    EXPECT_EQ(d.txtWait, (TwipRect{4155, 3060, 7515, 525}));

    // Narrower than the left frames: the view keeps its width.
    const ControlLayout narrow = Layout(3000, DesignHeight, d);
    EXPECT_EQ(narrow.xPan.Width, 9015);
    EXPECT_EQ(narrow.Frame3D1.Height, 6405);

    // Too low for the list frame and the view: their heights stay, the panel still moves.
    const ControlLayout low = Layout(15000, 2500, d);
    EXPECT_EQ(low.Frame3D1.Height, 6405);
    EXPECT_EQ(low.tvImmagini.Height, 5925);
    EXPECT_EQ(low.xPan.Height, 295);
    EXPECT_EQ(low.xPan.Width, 11325);
    EXPECT_EQ(low.Panel3D1.Top, 295);
    EXPECT_EQ(low.txtWait.Top, 147.5 - 525);

    // A list frame too short for the tree: only the tree keeps its height.
    const ControlLayout tight = Layout(15000, 3300, d);
    EXPECT_EQ(tight.Frame3D1.Height, 330);
    EXPECT_EQ(tight.tvImmagini.Height, 5925);
}
