// Arithmetic of direct manipulation of the drawing: zooming about a point, dragging, and the view
// that frames a set of zones. Lengths in twips unless a name says otherwise; the surface geometry
// is the one the zoom and pan buttons move (ViewMath.h).
#pragma once

#include "control/core/ViewMath.h"

#include <QRectF>

namespace kx {

// The zoom factor of one wheel notch or key press, the same as one click of the zoom buttons.
inline constexpr double ZoomStep = 1.1;
// Gestures never shrink the drawing below this share of the fitted size.
inline constexpr double MinZoomOfFit = 0.1;
// One wheel notch, in the eighths of a degree the wheel reports.
inline constexpr double WheelNotch = 120;

// Scales the surface by `factor` about `anchor` (a point of the view, twips): the drawing point
// under the anchor stays under it. False, and nothing changed, when the new size would pass
// `maxSurface` either way, fall below MinZoomOfFit of the fitted size, or the factor is not a
// positive number.
bool ZoomAbout(ViewState &view, SurfaceGeom &surface, double factor, QPointF anchor,
               double maxSurface);

// Moves the surface by (dx, dy) twips, rounded half-even to whole twips. Each axis keeps the
// buttons' limits in the direction it moves: towards the bottom-right the top-left edge comes at
// most 300 twips inside the view, towards the top-left the far edge goes no further than the
// view's edge. An edge already beyond a limit is never pulled back by a drag.
void DragPan(SurfaceGeom &surface, double dx, double dy);

// The scale and place that show `drawingRect` (drawing units, 0..2000) whole and centred in a view
// (moved off the centre only as far as keeps the drawing filling the view)
// of viewW x viewH with `margin` (a share of the rectangle's size on every side), enlarging at
// most to `maxScale`; the fitted view when that shows it already. False when the picture or the
// view has no size.
bool FrameDrawingRect(ViewState &view, SurfaceGeom &surface, const QRectF &drawingRect,
                      double viewW, double viewH, double margin, double maxScale);

// The view's zoom as a percentage of the fitted size, rounded to a whole number.
int ZoomPercent(const ViewState &view);

} // namespace kx
