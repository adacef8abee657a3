#include "control/core/GestureMath.h"

#include "util/MUtil.h"

#include <algorithm>
#include <cmath>

namespace kx {

namespace {

constexpr double EdgeLimit = 300; // the buttons' limit for the top and left edges

// One axis of a drag: `pos` is the near edge, `size` the surface's extent on that axis.
double dragAxis(double pos, double size, double d)
{
    if (d > 0) return std::min(MUtil::RoundHalfEven(pos + d), std::max(pos, EdgeLimit));
    if (d < 0) return std::max(MUtil::RoundHalfEven(pos + d), std::min(pos, -size));
    return pos;
}

} // namespace

bool ZoomAbout(ViewState &view, SurfaceGeom &surface, double factor, QPointF anchor,
               double maxSurface)
{
    if (!(factor > 0) || !std::isfinite(factor) || !(view.ViewScale > 0)) return false;
    const float next = float(double(view.ViewScale) * factor);
    const double w = double(view.ImageWidth) * next, h = double(view.ImageHeight) * next;
    if (factor > 1 && (w > maxSurface || h > maxSurface)) return false;
    if (factor < 1 && double(next) < double(view.FitScale) * MinZoomOfFit) return false;
    const double k = double(next) / double(view.ViewScale);
    surface.Left = anchor.x() - (anchor.x() - surface.Left) * k;
    surface.Top = anchor.y() - (anchor.y() - surface.Top) * k;
    surface.Width = w;
    surface.Height = h;
    view.ViewScale = next;
    return true;
}

void DragPan(SurfaceGeom &surface, double dx, double dy)
{
    surface.Left = dragAxis(surface.Left, surface.Width, dx);
    surface.Top = dragAxis(surface.Top, surface.Height, dy);
}

bool FrameDrawingRect(ViewState &view, SurfaceGeom &surface, const QRectF &drawingRect,
                      double viewW, double viewH, double margin, double maxScale)
{
    if (!(view.ImageWidth > 0) || !(view.ImageHeight > 0) || !(viewW > 0) || !(viewH > 0))
        return false;
    // The rectangle in twips of the picture at its natural size, with its margin.
    const QRectF r = drawingRect.normalized();
    const double w = std::max(r.width(), 1.0) * view.ImageWidth / 2000.0 * (1 + 2 * margin);
    const double h = std::max(r.height(), 1.0) * view.ImageHeight / 2000.0 * (1 + 2 * margin);
    const double scale = std::min({viewW / w, viewH / h, maxScale});
    if (scale <= double(view.FitScale)) {
        // Places spread over the whole drawing: the fitted view shows them all.
        view.ViewScale = view.FitScale;
        surface = FittedSurface(view);
        return true;
    }
    view.ViewScale = float(scale);
    surface.Width = double(view.ImageWidth) * view.ViewScale;
    surface.Height = double(view.ImageHeight) * view.ViewScale;
    const QPointF c = r.center();
    surface.Left = MUtil::RoundHalfEven(viewW / 2 - c.x() / 2000.0 * surface.Width);
    surface.Top = MUtil::RoundHalfEven(viewH / 2 - c.y() / 2000.0 * surface.Height);
    // A part near the drawing's edge: the drawing still fills the view, the part stays in it.
    if (surface.Width >= viewW) surface.Left = std::clamp(surface.Left, viewW - surface.Width, 0.0);
    if (surface.Height >= viewH) surface.Top = std::clamp(surface.Top, viewH - surface.Height, 0.0);
    return true;
}

int ZoomPercent(const ViewState &view)
{
    if (!(view.FitScale > 0)) return 100;
    return int(std::lround(double(view.ViewScale) / double(view.FitScale) * 100.0));
}

} // namespace kx
