// The drawing shown in the viewer's view: its picture, its scale and place (the fit, the zoom and
// pan buttons, the gestures, framing a part) and the hover (the pointer over the surface outlines
// the zones under it and fills the detail rows). It talks to the surface and the rows directly;
// the viewer tells it what to show and where the view lies.
//
// Lengths are twips; the zones are the table it is given (in drawing units).
#pragma once

#include "control/core/HoverPass.h"
#include "control/core/ViewMath.h"

#include <QObject>
#include <QRectF>
#include <QString>

#include <array>
#include <memory>

class QLineEdit;
class QWidget;

namespace kx::view {

class DrawingSurface;
class PictureHolder;
class ViewGestures;

class DrawingView : public QObject
{
    Q_OBJECT
public:
    // Largest side of the surface, in pixels, that zooming may reach: more than a window system
    // accepts.
    static constexpr double MaxSurfacePx = 30000;

    // The part-details rows the hover fills: code, description and price of rows 0..4.
    struct DetailRows
    {
        std::array<QLineEdit *, 5> code{}, description{}, price{};
    };

    // `viewport` holds `surface` (the gestures watch both); `zones` is the table of the drawing
    // shown, read by the hover and by framing.
    DrawingView(QWidget &viewport, DrawingSurface &surface, ZoneTable &zones, DetailRows rows,
                QObject *parent = nullptr);
    ~DrawingView() override;

    // The view's size, in twips, as the layout placed it.
    void setViewSize(double widthTwips, double heightTwips);

    // Shows the picture at `path` fitted to the view, never enlarged, decoded once at that size;
    // false when it is no readable picture (the surface still shows, empty).
    bool showFitted(const QString &path);
    // Shows the placeholder picture at `path` fitted to the view, enlarged where it is small.
    void showPlaceholder(const QString &path);
    // Fits the picture shown to the view again (never enlarged when `limitToOne`).
    void refit(bool limitToOne);
    // Hides the surface and takes the outlines off (the picture stays held).
    void hide();
    // As hide, and lets the picture go.
    void clear();
    // Repaints the bare picture: the outlines are gone.
    void repaintBare();

    // The buttons: zoom (0 enlarge, 1 reduce, 2 fit) and pan (0 up, 1 right, 2 down, 3 left).
    // An enlarging step that would pass MaxSurfacePx is refused.
    void zoom(int index);
    void pan(int index);
    // Zooms so that every zone with the code `part` is in view, and flashes their outlines.
    // False when no drawing is shown or none of its zones has that code.
    bool frame(const QString &part);

    // One hover pass at (x, y) in drawing units (what the surface reports).
    void pointerMove(float x, float y);

    // Whether a picture is shown (the surface visible with a picture held).
    bool showsPicture() const;
    float viewScale() const { return mView.ViewScale; }
    float fitScale() const { return mView.FitScale; }
    // Place and size of the surface in the view.
    QRectF surfaceTwips() const { return mSurfaceTwips; }
    const HoverState &hover() const { return mHover; }
    PictureHolder &picture() { return *mPicture; }

private:
    class RowSink;

    bool open(const QString &path);
    // Places the surface and takes its outlines off; moveSurface keeps them.
    void placeSurface(const QRectF &geomTwips);
    void moveSurface(const QRectF &geomTwips);
    SurfaceGeom geom() const;
    void flashOutlines(const QString &expected, int round);
    void wireGestures(QWidget &viewport);

    DrawingSurface &mSurface;
    ZoneTable &mZones;
    std::unique_ptr<PictureHolder> mPicture;
    std::unique_ptr<RowSink> mRows;
    HoverState mHover;
    ViewState mView;
    QRectF mSurfaceTwips;
    double mViewW, mViewH;
    // A drawing is current: the gestures act on it.
    bool mShown = false;
    ViewGestures *mGestures = nullptr;
};

} // namespace kx::view
