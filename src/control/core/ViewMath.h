// Arithmetic of the drawing view: twips and pixels, fitting, zoom, pan and the control's layout.
// All lengths are twips unless a name says otherwise.
#pragma once

#include "control/core/Zones.h"

#include <QPointF>

#include <optional>

namespace kx {

inline constexpr double TwipsPerPixel = 15.0; // device-independent pixels at 96 dpi
inline double TwipsToPx(double twips)
{
    return twips / TwipsPerPixel;
}
inline double PxToTwips(double px)
{
    return px * TwipsPerPixel;
}

// Scale at which the whole picture fits the view (the smaller of the two ratios), limited to 1
// unless `limitToOne` is false (the placeholder picture may be enlarged). nullopt when the picture
// has no size (the fit is then skipped).
std::optional<float> FitScale(double viewW, double viewH, double imageW, double imageH,
                              bool limitToOne);

// Place and size of the drawing surface inside the view; Left and Top may be negative.
struct SurfaceGeom
{
    double Left = 0, Top = 0, Width = 0, Height = 0;
    bool operator==(const SurfaceGeom &) const = default;
};

struct ViewState
{
    float ViewScale = 1;
    float FitScale = 1;
    float ImageWidth = 0; // natural size of the picture, twips
    float ImageHeight = 0;
};

// Surface at the view's top-left corner, sized ImageWidth/Height x ViewScale.
SurfaceGeom FittedSurface(const ViewState &view);

// Zoom buttons: 0 enlarge (x1.1, centre kept), 1 reduce (/1.1), 2 back to FitScale at 0, 0.
// Other indices change nothing.
void Zoom(int index, ViewState &view, SurfaceGeom &surface);

// Pan buttons: 0 towards the top, 1 to the right, 2 towards the bottom, 3 to the left; a tenth
// of the displayed size per step, coordinates rounded half-even to whole twips; top/left at most
// 300 twips inside the view; right/bottom until the surface's far edge meets the view's edge.
void Pan(int index, const ViewState &view, SurfaceGeom &surface);

// Where a zone vertex lands on the surface, in the surface's own units: the vertex rounded
// half-even to whole drawing units, then scaled from 2000 x 2000 to surfaceW x surfaceH.
QPointF ZoneVertexOnSurface(const ZonePoint &p, double surfaceW, double surfaceH);

// Drawing units of a position on the surface (the inverse mapping, no rounding).
ZonePoint SurfaceToDrawing(double x, double y, double surfaceW, double surfaceH);

struct TwipRect
{
    double Left = 0, Top = 0, Width = 0, Height = 0;
    bool operator==(const TwipRect &) const = default;
};

// The regions the layout places. Widths and the fixed heights keep their design values.
struct ControlLayout
{
    TwipRect Frame1{0, 0, 3675, 765};
    TwipRect Frame3D1{30, 780, 3675, 6345};
    TwipRect tvImmagini{150, 330, 3345, 5865}; // inside Frame3D1
    TwipRect Panel3D1{0, 7140, 12645, 2205};
    TwipRect xPan{3690, 0, 8985, 7125};
    TwipRect txtWait{4260, 2190, 7515, 525};
};

inline constexpr double DesignWidth = 12690;
inline constexpr double DesignHeight = 9375;

// Places the regions for a control of W x H twips, starting from the earlier layout. A computed
// height or width that would be negative is skipped and keeps its earlier value.
ControlLayout Layout(double W, double H, const ControlLayout &earlier = ControlLayout());

} // namespace kx
