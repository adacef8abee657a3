// Direct manipulation of the drawing view: the wheel (and a touchpad's scroll and pinch) zooms
// about the pointer, a drag with the left button pans, a double-click fits, and the keys + - 0
// and the arrows do the same when the drawing has the focus. A small label in the view's corner
// shows the zoom as a percentage of the fitted size.
//
// The class only watches events of the view and the surface; it reads and moves the drawing
// through the hooks the drawing view sets, so the drawing view keeps its own state.
#pragma once

#include "control/core/ViewMath.h"

#include <QObject>
#include <QPoint>

#include <functional>

class QLabel;
class QWidget;

namespace kx::view {

class ViewGestures : public QObject
{
    Q_OBJECT
public:
    // `view` is the viewport (xPan), `surface` the drawing surface inside it (Picture1).
    ViewGestures(QWidget *view, QWidget *surface, QObject *parent = nullptr);

    // The drawing's state now; false when no drawing is shown (gestures then do nothing).
    std::function<bool(ViewState &, SurfaceGeom &)> current;
    // Shows the drawing at a new scale and place. Outlines stay: they are in drawing units.
    std::function<void(const ViewState &, const SurfaceGeom &)> apply;
    // The buttons' actions: back to the fitted view, and one pan step (the pan buttons' index).
    std::function<void()> fit;
    std::function<void(int)> panStep;

    // Largest surface side, in twips, that zooming may reach.
    double maxSurface = 30000 * 15.0;

    // The zoom label (object name "lblZoom").
    QLabel *indicator() const { return mIndicator; }
    // Shows the current zoom in the label, or hides it when no drawing is shown.
    void refreshIndicator();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Zooms by `factor` about a point of the view given in pixels.
    bool zoomAbout(double factor, QPointF viewPx);
    bool wheel(QEvent *event);
    bool key(QEvent *event);
    bool mouse(QObject *watched, QEvent *event);
    void placeIndicator();

    QWidget *mView;
    QWidget *mSurface;
    QLabel *mIndicator;
    bool mDragging = false;
    QPointF mDragLast;     // global position, pixels
    double mWheelRest = 0; // wheel delta short of a whole step, kept for the next event
};

} // namespace kx::view
