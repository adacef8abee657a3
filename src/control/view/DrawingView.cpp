/*
 * Drives the drawing surface for the viewer. It loads a picture into its own PictureHolder, fits,
 * zooms, pans and frames it by setting the surface geometry in twips, and passes pointer movement
 * to the hover pass. Geometry is kept in mSurfaceTwips and mView (scales and image size).
 * placeSurface drops the outlines, while moveSurface, used by gestures and framing, keeps them.
 * The hover pass writes back through RowSink, which draws zone outlines on the surface and fills
 * five detail rows of code, description and price boxes. Framing a part finds its zones, scales
 * the view to their bounds and flashes their outlines through a chain of timers.
 */
#include "control/view/DrawingView.h"

#include "control/core/GestureMath.h"
#include "control/core/ViewerState.h"
#include "control/view/DrawingSurface.h"
#include "control/view/PictureHolder.h"
#include "control/view/ViewGestures.h"
#include "control/view/ViewerForm.h"

#include <QLineEdit>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <exception>

Q_LOGGING_CATEGORY(kxDrawingViewLog, "kestrix.viewer.view")

namespace kx::view {

namespace {

using namespace Qt::StringLiterals;

// Framing a part: the margin around its places, and how far it may enlarge a small part.
constexpr double FrameMargin = 0.15;
// Example: with a fit scale of 0.5, framing may reach a scale of 4. It is further capped by the
// surface size limit and, for a raster picture, by FrameMaxRasterScale.
constexpr double FrameMaxZoomOfFit = 8;
// A raster drawing is never framed past twice its natural size: beyond it the picture only blurs
// and the part loses the context around it.
constexpr double FrameMaxRasterScale = 2;
// The flash: outlines off and on again, this many times, at this pace.
constexpr int FlashRounds = 6;
constexpr int FlashMs = 140;

QString normalisedCode(const QString &code)
{
    // Only trailing spaces are removed and the letters uppercased. So "ab12  " and "AB12" match,
    // while a leading space still makes a different code.
    qsizetype n = code.size();
    while (n > 0 && code[n - 1] == u' ')
        --n;
    return code.left(n).toUpper();
}

} // namespace

// The hover pass's view: outlines on the surface, texts in the detail rows.
class DrawingView::RowSink : public HoverSink
{
public:
    RowSink(DrawingView &view, DetailRows rows) : v(view), r(rows) {}
    void drawZone(int16_t index, QRgb colour) override
    {
        v.mSurface.drawZone(v.mZones, index, colour);
    }
    void setRow(int row, QRgb colour, const QString &code, const QString &description,
                MUtil::Currency price) override
    {
        // Rows 0 to 4 exist; any other row number is ignored.
        if (row < 0 || row > 4) return;
        const QColor c = QColor::fromRgb(colour);
        show(r.code[size_t(row)], c, code);
        show(r.description[size_t(row)], c, description);
        // The price is formatted in the default locale.
        show(r.price[size_t(row)], c, FormatPrice(price, QLocale()));
    }
    void clearRow(int row) override
    {
        if (row < 0 || row > 4) return;
        for (QLineEdit *box :
             {r.code[size_t(row)], r.description[size_t(row)], r.price[size_t(row)]})
            if (box) box->clear();
    }

private:
    static void show(QLineEdit *box, const QColor &c, const QString &text)
    {
        // A row built without one of its boxes simply leaves that box out.
        if (!box) return;
        ViewerForm::SetTextColour(box, QPalette::Text, c);
        box->setText(text);
    }

    DrawingView &v;
    DetailRows r;
};

DrawingView::DrawingView(QWidget &viewport, DrawingSurface &surface, ZoneTable &zones,
                         DetailRows rows, QObject *parent)
    : QObject(parent), mSurface(surface), mZones(zones),
      mPicture(std::make_unique<PictureHolder>()), mRows(std::make_unique<RowSink>(*this, rows)),
      mViewW(ControlLayout().xPan.Width), mViewH(ControlLayout().xPan.Height)
{
    // The surface paints the holder owned by this view; the destructor takes it back before the
    // holder is destroyed.
    mSurface.setPicture(mPicture.get());
    // The pointer's path ends here: a failure in the pass is logged, never let through the
    // event loop into the host.
    mSurface.onPointerMove = [this](float x, float y) {
        try {
            pointerMove(x, y);
        } catch (const std::exception &e) {
            qCWarning(kxDrawingViewLog, "hover stopped: %s", e.what());
        } catch (...) {
            qCWarning(kxDrawingViewLog, "hover stopped");
        }
    };
    wireGestures(viewport);
}

DrawingView::~DrawingView()
{
    // The surface may outlive the view: it must not paint a picture that is gone.
    mSurface.onPointerMove = nullptr;
    mSurface.setPicture(nullptr);
}

void DrawingView::wireGestures(QWidget &viewport)
{
    mGestures = new ViewGestures(&viewport, &mSurface, this);
    mGestures->maxSurface = PxToTwips(MaxSurfacePx);
    mGestures->current = [this](ViewState &v, SurfaceGeom &g) {
        // Returning false refuses the gesture while no picture is shown or after hide().
        if (!showsPicture() || !mShown) return false;
        v = mView;
        g = geom();
        return true;
    };
    mGestures->apply = [this](const ViewState &v, const SurfaceGeom &g) {
        mView.ViewScale = v.ViewScale;
        // moveSurface keeps the outlines, because they are mapped to the surface size at each
        // paint.
        moveSurface(QRectF(g.Left, g.Top, g.Width, g.Height));
    };
    mGestures->fit = [this] { zoom(2); };
    mGestures->panStep = [this](int index) { pan(index); };
}

void DrawingView::setViewSize(double widthTwips, double heightTwips)
{
    mViewW = widthTwips;
    mViewH = heightTwips;
}

bool DrawingView::showsPicture() const
{
    return !mSurface.isHidden() && !mPicture->isNull();
}

SurfaceGeom DrawingView::geom() const
{
    return SurfaceGeom{mSurfaceTwips.left(), mSurfaceTwips.top(), mSurfaceTwips.width(),
                       mSurfaceTwips.height()};
}

// Loads the picture (nothing held when it is none) and takes its natural size.
bool DrawingView::open(const QString &path)
{
    const bool loaded = mPicture->open(path);
    // A failed load clears the holder, so the natural size taken below never belongs to a previous
    // picture.
    if (!loaded) mPicture->clear();
    mView.ImageWidth = float(PxToTwips(mPicture->naturalSize().width()));
    mView.ImageHeight = float(PxToTwips(mPicture->naturalSize().height()));
    return loaded;
}

bool DrawingView::showFitted(const QString &path)
{
    mShown = true;
    bool loaded = open(path);
    // When FitScale gives no scale, the view scale stays as it was and the call reports failure
    // even though the file loaded.
    if (const auto fit = FitScale(mViewW, mViewH, mView.ImageWidth, mView.ImageHeight, true))
        mView.ViewScale = mView.FitScale = *fit;
    else
        loaded = false;
    const QRectF geom(0, 0, double(mView.ImageWidth) * mView.ViewScale,
                      double(mView.ImageHeight) * mView.ViewScale);
    // Decode once at the displayed size, before the surface shows.
    if (loaded)
        loaded =
            mPicture->prepare(QSize(ViewerForm::Px(geom.width()), ViewerForm::Px(geom.height())) *
                              mSurface.devicePixelRatioF());
    placeSurface(geom);
    mSurface.show();
    return loaded;
}

void DrawingView::showPlaceholder(const QString &path)
{
    mShown = true;
    mSurface.clearOverlay();
    open(path);
    // Unlike showFitted, this passes false for limitToOne and decodes nothing ahead of painting.
    refit(false);
    mSurface.show();
}

void DrawingView::refit(bool limitToOne)
{
    if (const auto fit = FitScale(mViewW, mViewH, mView.ImageWidth, mView.ImageHeight, limitToOne))
        mView.ViewScale = mView.FitScale = *fit;
    placeSurface(QRectF(0, 0, double(mView.ImageWidth) * mView.ViewScale,
                        double(mView.ImageHeight) * mView.ViewScale));
    repaintBare();
}

void DrawingView::hide()
{
    mShown = false;
    mHover.reset(); // no stale outline indices may reach the next drawing
    mSurface.clearOverlay();
    mSurface.hide();
}

void DrawingView::clear()
{
    hide();
    mPicture->clear();
    repaintBare();
}

void DrawingView::repaintBare()
{
    mSurface.clearOverlay();
    mSurface.update();
}

void DrawingView::placeSurface(const QRectF &geomTwips)
{
    mSurfaceTwips = geomTwips;
    mSurface.setGeometry(ViewerForm::Px(geomTwips.left()), ViewerForm::Px(geomTwips.top()),
                         std::max(0, ViewerForm::Px(geomTwips.width())),
                         std::max(0, ViewerForm::Px(geomTwips.height())));
    mSurface.clearOverlay();
}

void DrawingView::moveSurface(const QRectF &geomTwips)
{
    mSurfaceTwips = geomTwips;
    // Rounds with qRound where placeSurface uses ViewerForm::Px. Unlike placeSurface, it keeps the
    // outlines.
    const auto px = [](double twips) { return qRound(TwipsToPx(twips)); };
    mSurface.setGeometry(px(geomTwips.left()), px(geomTwips.top()),
                         std::max(0, px(geomTwips.width())), std::max(0, px(geomTwips.height())));
}

void DrawingView::zoom(int index)
{
    ViewState view = mView;
    SurfaceGeom g = geom();
    // Zoom works on copies, so a step refused below leaves mView and the surface untouched.
    Zoom(index, view, g);
    // Only step 0 is checked: if it would make either side wider than MaxSurfacePx, nothing
    // changes.
    if (index == 0 && (TwipsToPx(g.Width) > MaxSurfacePx || TwipsToPx(g.Height) > MaxSurfacePx))
        return; // as far as a window can grow
    mView.ViewScale = view.ViewScale;
    mView.FitScale = view.FitScale;
    placeSurface(QRectF(g.Left, g.Top, g.Width, g.Height));
    repaintBare();
}

void DrawingView::pan(int index)
{
    SurfaceGeom g = geom();
    // Pan updates mView directly; the surface is then placed anew with its outlines cleared.
    Pan(index, mView, g);
    placeSurface(QRectF(g.Left, g.Top, g.Width, g.Height));
    repaintBare();
}

bool DrawingView::frame(const QString &part)
{
    if (!showsPicture()) return false;
    const QString want = normalisedCode(part);
    // The start values lie outside any coordinate, so the first vertex sets all four bounds.
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    QString list;
    for (int k = 0; k < mZones.ZoneCount; ++k) {
        const auto &z = mZones.Zones[size_t(k)];
        // Zones with fewer than three points are skipped, and vertices beyond MaxZonePoints are
        // not read.
        if (z.PointCount < 3 || normalisedCode(z.Code) != want) continue;
        for (int j = 0; j < std::min<int>(z.PointCount, MaxZonePoints); ++j) {
            x0 = std::min<double>(x0, z.Points[size_t(j)].X);
            x1 = std::max<double>(x1, z.Points[size_t(j)].X);
            y0 = std::min<double>(y0, z.Points[size_t(j)].Y);
            y1 = std::max<double>(y1, z.Points[size_t(j)].Y);
        }
        // Example: matching zones 3 and 7 give " 3* 7*", which is stored as the hover state's
        // highlight list and which flashOutlines splits on '*'.
        list += u' ' + QString::number(k) + u'*';
    }
    if (list.isEmpty()) return false;
    const QRectF bounds(QPointF(x0, y0), QPointF(x1, y1));

    ViewState v = mView;
    SurfaceGeom g;
    double maxScale =
        std::min(double(mView.FitScale) * FrameMaxZoomOfFit,
                 PxToTwips(MaxSurfacePx) / std::max(mView.ImageWidth, mView.ImageHeight));
    if (!mPicture->isVector())
        maxScale = std::min(maxScale, std::max(FrameMaxRasterScale, double(mView.FitScale)));
    // When no framing is possible, the view and the outlines stay as they were.
    if (!FrameDrawingRect(v, g, bounds, mViewW, mViewH, FrameMargin, maxScale)) return false;
    // Only ViewScale is taken; FitScale keeps its fitted value.
    mView.ViewScale = v.ViewScale;
    // The part's outlines replace any others; the next pointer movement erases them as it
    // erases its own.
    mSurface.clearOverlay();
    mHover.HighlightList = list;
    moveSurface(QRectF(g.Left, g.Top, g.Width, g.Height));
    flashOutlines(list, 0);
    return true;
}

void DrawingView::flashOutlines(const QString &expected, int round)
{
    // Stops as soon as a pointer movement has taken the outlines over.
    if (mHover.HighlightList != expected) return;
    // Even rounds draw the outlines; odd rounds clear them.
    if (round % 2 == 0) {
        const QStringList pieces = expected.split(u'*', Qt::SkipEmptyParts);
        for (const QString &piece : pieces) {
            bool ok = false;
            const int k = piece.trimmed().toInt(&ok);
            if (ok) mSurface.drawZone(mZones, int16_t(k), HighlightColours[1]);
        }
    } else {
        mSurface.clearOverlay();
    }
    // Rounds 0 through 6 run FlashMs apart: four drawn and three cleared, ending on a drawn round,
    // so the outlines stay. Tying the timer to this view keeps it from firing after the view is
    // destroyed.
    if (round + 1 < FlashRounds + 1)
        QTimer::singleShot(FlashMs, this,
                           [this, expected, round] { flashOutlines(expected, round + 1); });
}

void DrawingView::pointerMove(float x, float y)
{
    PointerMove(mHover, mZones, x, y, *mRows);
}

} // namespace kx::view
