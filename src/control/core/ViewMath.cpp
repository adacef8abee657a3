/*
 * Pure arithmetic over twips: FitScale and FittedSurface give the starting view, Zoom and Pan move
 * and resize the surface, the vertex functions map between the 2000-unit drawing grid and the
 * surface, and Layout places the control's regions.
 */
#include "control/core/ViewMath.h"

#include "util/MUtil.h"

#include <cmath>

namespace kx {

std::optional<float> FitScale(double viewW, double viewH, double imageW, double imageH,
                              bool limitToOne)
{
    // The negated tests also reject NaN sizes.
    if (!(imageW > 0) || !(imageH > 0)) return std::nullopt;
    // The scale is a float: the height ratio is stored first and then compared.
    float scale = float(viewH / imageH);
    const double byWidth = viewW / imageW;
    // For example, a 3000 x 2000 view with a 6000 x 2000 picture gives height ratio 1 and width
    // ratio 0.5, so the scale is 0.5.
    if (double(scale) > byWidth) scale = float(byWidth);
    if (limitToOne && scale > 1.0f) scale = 1.0f;
    return scale;
}

SurfaceGeom FittedSurface(const ViewState &view)
{
    return SurfaceGeom{0, 0, double(view.ImageWidth) * view.ViewScale,
                       double(view.ImageHeight) * view.ViewScale};
}

void Zoom(int index, ViewState &view, SurfaceGeom &surface)
{
    // The old scale sizes the shift. Enlarging a 2000-twip-wide picture at scale 1 gives width
    // 2200 and Left -100, half the growth, so the centre stays put.
    const double s = view.ViewScale;
    switch (index) {
    case 0:
        view.ViewScale = float(s * 1.1);
        surface.Left -= s * view.ImageWidth / 20.0;
        surface.Top -= s * view.ImageHeight / 20.0;
        break;
    case 1:
        view.ViewScale = float(s / 1.1);
        surface.Left += s * view.ImageWidth / 20.0;
        surface.Top += s * view.ImageHeight / 20.0;
        break;
    case 2:
        view.ViewScale = view.FitScale;
        surface.Left = 0;
        surface.Top = 0;
        break;
    // Returns before the resize, leaving the surface untouched.
    default:
        return;
    }
    surface.Width = double(view.ImageWidth) * view.ViewScale;
    surface.Height = double(view.ImageHeight) * view.ViewScale;
}

void Pan(int index, const ViewState &view, SurfaceGeom &surface)
{
    // Steps follow the scaled picture size, not surface.Width.
    const double shownW = double(view.ImageWidth) * view.ViewScale;
    const double shownH = double(view.ImageHeight) * view.ViewScale;
    constexpr double Limit = 300; // twips the top or left edge may come inside the view
    switch (index) {
    case 0:
        surface.Top = std::min(MUtil::RoundHalfEven(surface.Top + shownH * 0.1), Limit);
        break;
    case 1: {
        double l = surface.Left - shownW * 0.1;
        // The clamp stops at Left = -Width, where the surface's right edge reaches the view's left
        // edge. Here rounding follows the clamp; in cases 0 and 3 it comes before the 300 limit.
        if (l < -surface.Width) l = -surface.Width;
        surface.Left = MUtil::RoundHalfEven(l);
        break;
    }
    case 2: {
        double t = surface.Top - shownH * 0.1;
        if (t < -surface.Height) t = -surface.Height;
        surface.Top = MUtil::RoundHalfEven(t);
        break;
    }
    case 3:
        surface.Left = std::min(MUtil::RoundHalfEven(surface.Left + shownW * 0.1), Limit);
        break;
    default:
        break;
    }
}

QPointF ZoneVertexOnSurface(const ZonePoint &p, double surfaceW, double surfaceH)
{
    // For example, X 1000.5 rounds to 1000, which lands at 2000 on a 4000-twip surface.
    return QPointF(MUtil::RoundHalfEven(p.X) * surfaceW / 2000.0,
                   MUtil::RoundHalfEven(p.Y) * surfaceH / 2000.0);
}

ZonePoint SurfaceToDrawing(double x, double y, double surfaceW, double surfaceH)
{
    // A zero, negative or NaN surface size gives the origin instead of dividing.
    if (!(surfaceW > 0) || !(surfaceH > 0)) return ZonePoint{};
    return ZonePoint{float(x * 2000.0 / surfaceW), float(y * 2000.0 / surfaceH)};
}

ControlLayout Layout(double W, double H, const ControlLayout &earlier)
{
    // Each value uses the sizes current at its moment, in the order the regions are placed.
    ControlLayout l = earlier;
    l.Frame1.Top = -15;
    l.Frame1.Left = 0;
    l.Panel3D1.Top = H - l.Panel3D1.Height;
    l.Panel3D1.Left = 0;
    l.Frame3D1.Top = l.Frame1.Height - 15;
    l.Frame3D1.Left = 0;
    // Frame3D1 fills the height left between Frame1 and Panel3D1: at design height, 9375 - 765 -
    // 2205 = 6405.
    if (const double h = H - l.Frame1.Height - l.Panel3D1.Height; h >= 0) l.Frame3D1.Height = h;
    if (const double h = l.Frame3D1.Height - 480; h >= 0) l.tvImmagini.Height = h;
    l.xPan.Top = 0;
    l.xPan.Left = l.Frame3D1.Width;
    if (const double h = H - l.Panel3D1.Height; h >= 0) l.xPan.Height = h;
    if (const double w = W - l.Frame3D1.Width; w >= 0) l.xPan.Width = w;
    // Puts the bottom of txtWait at half of xPan's height, which is set just above.
    l.txtWait.Top = l.xPan.Height / 2 - l.txtWait.Height;
    l.txtWait.Left = l.xPan.Left + 480;
    return l;
}

} // namespace kx
