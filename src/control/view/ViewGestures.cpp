/*
 * Turns wheel, pinch, key, double-click and drag events seen on the view and the drawing surface
 * into zoom and pan steps, through callbacks: current() reports the view state and surface
 * geometry, apply() takes them back, and fit() and panStep() act directly. zoomAbout() is the
 * single path for wheel, pinch and key zooms, and refreshes a small percent label kept at the
 * view's top right. The wheel remainder and the drag's last pointer position carry over between
 * events.
 */
#include "control/view/ViewGestures.h"

#include "control/core/GestureMath.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>
#include <QWidget>

#include <cmath>

namespace kx::view {

using namespace Qt::StringLiterals;

namespace {

// Pan button indices: towards the top, right, bottom and left of the drawing.
constexpr int PanUp = 0, PanRight = 1, PanDown = 2, PanLeft = 3;

} // namespace

ViewGestures::ViewGestures(QWidget *view, QWidget *surface, QObject *parent)
    : QObject(parent), mView(view), mSurface(surface), mIndicator(new QLabel(view))
{
    mIndicator->setObjectName(u"lblZoom"_s);
    // Mouse events pass through the label to what lies beneath it.
    mIndicator->setAttribute(Qt::WA_TransparentForMouseEvents);
    mIndicator->setStyleSheet(u"QLabel { background: rgba(255,255,255,200); color: #555;"
                              " border: 1px solid #ccc; border-radius: 3px; padding: 1px 4px; }"_s);
    mIndicator->hide();
    // The surface has to take focus for key() to be reached: KeyPress is handled only when the
    // surface is the watched object.
    mSurface->setFocusPolicy(Qt::StrongFocus);
    mView->installEventFilter(this);
    mSurface->installEventFilter(this);
}

void ViewGestures::refreshIndicator()
{
    ViewState v;
    SurfaceGeom g;
    // The label is hidden when no state is reported or the surface is hidden, so a stale percent
    // never shows.
    if (!current || !current(v, g) || !mSurface->isVisible()) {
        mIndicator->hide();
        return;
    }
    mIndicator->setText(u"%1 %"_s.arg(ZoomPercent(v)));
    placeIndicator();
    mIndicator->show();
    mIndicator->raise();
}

void ViewGestures::placeIndicator()
{
    // Sized to its text first so that the 6-pixel margin from the right edge holds as the percent
    // grows longer.
    mIndicator->adjustSize();
    mIndicator->move(mView->width() - mIndicator->width() - 6, 6);
}

bool ViewGestures::zoomAbout(double factor, QPointF viewPx)
{
    ViewState v;
    SurfaceGeom g;
    if (!current || !apply || !current(v, g)) return false;
    // The anchor point goes from view pixels into twips; when ZoomAbout refuses the step, nothing
    // is applied and the label is left as it was.
    if (!ZoomAbout(v, g, factor, viewPx * TwipsPerPixel, maxSurface)) return false;
    apply(v, g);
    refreshIndicator();
    return true;
}

bool ViewGestures::wheel(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto *ge = static_cast<QNativeGestureEvent *>(event);
        if (ge->gestureType() != Qt::ZoomNativeGesture) return false;
        // The pinch's value is a relative change, so 1 + value is the zoom factor about the pinch
        // point.
        zoomAbout(1.0 + ge->value(), mView->mapFromGlobal(ge->globalPosition()));
        return true;
    }
    auto *we = static_cast<QWheelEvent *>(event);
    // Touchpads send small deltas: they add up to notches.
    const QPoint d = we->angleDelta();
    // Vertical scrolling is used, horizontal only when there is no vertical delta.
    mWheelRest += d.y() != 0 ? d.y() : d.x();
    const double steps = mWheelRest / WheelNotch;
    // Below a tenth of a notch the remainder is kept and the event is still consumed.
    if (std::abs(steps) < 0.1) return true;
    mWheelRest = 0;
    // Fractional steps zoom by a fractional power: half a notch zooms by the square root of
    // ZoomStep.
    zoomAbout(std::pow(ZoomStep, steps), mView->mapFromGlobal(we->globalPosition()));
    return true;
}

bool ViewGestures::key(QEvent *event)
{
    auto *ke = static_cast<QKeyEvent *>(event);
    const QPointF centre(mView->width() / 2.0, mView->height() / 2.0);
    switch (ke->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomAbout(ZoomStep, centre);
        return true;
    case Qt::Key_Minus:
        zoomAbout(1 / ZoomStep, centre);
        return true;
    case Qt::Key_0:
        if (fit) fit();
        refreshIndicator();
        return true;
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_Left: {
        // Qt's arrow key codes run Left, Up, Right, Down consecutively, so subtracting
        // Qt::Key_Left indexes this table.
        static constexpr int index[] = {PanLeft, PanUp, PanRight, PanDown};
        if (panStep) panStep(index[ke->key() - Qt::Key_Left]);
        return true;
    }
    default:
        return false;
    }
}

bool ViewGestures::mouse(QObject *watched, QEvent *event)
{
    auto *me = static_cast<QMouseEvent *>(event);
    switch (event->type()) {
    case QEvent::MouseButtonDblClick:
        if (me->button() != Qt::LeftButton) return false;
        if (fit) fit();
        refreshIndicator();
        return true;
    case QEvent::MouseButtonPress:
        // Returning false lets the press reach the watched widget as well.
        if (me->button() != Qt::LeftButton || !mSurface->isVisible()) return false;
        mDragging = true;
        // Global positions keep the delta right while the surface moves under the pointer during
        // the drag.
        mDragLast = me->globalPosition();
        mSurface->setFocus(Qt::MouseFocusReason);
        mSurface->setCursor(Qt::ClosedHandCursor);
        return false;
    case QEvent::MouseMove: {
        if (!mDragging || !(me->buttons() & Qt::LeftButton)) return false;
        const QPointF delta = me->globalPosition() - mDragLast;
        mDragLast = me->globalPosition();
        ViewState v;
        SurfaceGeom g;
        if (current && apply && current(v, g)) {
            DragPan(g, delta.x() * TwipsPerPixel, delta.y() * TwipsPerPixel);
            // Only the geometry is moved; the view state is handed back unchanged.
            apply(v, g);
        }
        // The hover pass still runs on the surface.
        return watched != mSurface;
    }
    case QEvent::MouseButtonRelease:
        if (me->button() != Qt::LeftButton || !mDragging) return false;
        mDragging = false;
        mSurface->unsetCursor();
        return false;
    default:
        return false;
    }
}

bool ViewGestures::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Wheel:
    case QEvent::NativeGesture:
        return wheel(event);
    case QEvent::KeyPress:
        return watched == mSurface && key(event);
    case QEvent::ShortcutOverride: {
        // The drawing keeps its own keys when it has the focus, before the window's shortcuts
        // for the same keys see them.
        const int k = static_cast<QKeyEvent *>(event)->key();
        if (watched == mSurface &&
            (k == Qt::Key_Plus || k == Qt::Key_Equal || k == Qt::Key_Minus || k == Qt::Key_0)) {
            event->accept();
            return true;
        }
        return false;
    }
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        return mouse(watched, event);
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        // A surface move, resize, show or hide can change what the label says or whether it shows;
        // a change to the view only needs the label moved back into its corner.
        if (watched == mSurface)
            refreshIndicator();
        else if (mIndicator->isVisible())
            placeIndicator();
        return false;
    default:
        return false;
    }
}

} // namespace kx::view
