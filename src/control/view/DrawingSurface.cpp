/*
 * Paints a picture held by a PictureHolder, scaled to the widget's size, then draws the hovered
 * zones' outlines on top, and reports pointer positions in drawing units. A raster picture is
 * drawn from a cached scaled copy when one exists for the current size. Otherwise it is drawn from
 * the decoded image while a single-shot timer waits for the size to settle, and then
 * makeSmoothCopy prepares one. A vector picture goes through VectorPieces: a preview first, then
 * sharp pieces requested after a shorter timer. Outlines are stored as vertex lists keyed by zone
 * index and mapped to the surface size at every paint, so they follow resizes without being
 * rebuilt.
 */
#include "control/view/DrawingSurface.h"

#include "control/core/ViewMath.h"
#include "control/core/ViewerState.h"
#include "control/view/PictureHolder.h"
#include "control/view/VectorPieces.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kx::view {

DrawingSurface::DrawingSurface(QWidget *parent) : QWidget(parent)
{
    // Both timers are single-shot and are restarted by each paint that lacks final quality, so the
    // work runs only once a size or view stays unchanged for the whole interval.
    mSmoothLater.setSingleShot(true);
    mSmoothLater.setInterval(SmoothDelayMs);
    connect(&mSmoothLater, &QTimer::timeout, this, &DrawingSurface::makeSmoothCopy);
    mSharpLater.setSingleShot(true);
    mSharpLater.setInterval(SharpDelayMs);
    connect(&mSharpLater, &QTimer::timeout, this, &DrawingSurface::requestSharp);
    setMouseTracking(true);
    // Every paint fills its whole exposed rectangle with either the picture or the Base colour, so
    // Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

DrawingSurface::~DrawingSurface() = default;

void DrawingSurface::drawOutline(int16_t index, QRgb colour, const HotZone &zone)
{
    // Erasing removes every outline with that index and repaints only if at least one was there.
    if (colour == EraseColour) {
        const auto before = mOutlines.size();
        std::erase_if(mOutlines, [index](const Outline &o) { return o.index == index; });
        if (mOutlines.size() != before) update();
        return;
    }
    // PointCount is clamped into 0..MaxZonePoints, and fewer than two vertices make no line. So
    // each stored outline has at least two points, which paintEvent relies on when it reads
    // points[0].
    const int n = std::clamp<int>(zone.PointCount, 0, MaxZonePoints);
    if (n < 2) return;
    Outline o{index, colour, {}};
    o.points.assign(zone.Points.begin(), zone.Points.begin() + n);
    mOutlines.push_back(std::move(o));
    update();
}

void DrawingSurface::drawZone(ZoneTable &table, int16_t index, QRgb colour)
{
    switch (DrawZoneStep(table, index)) {
    case DrawZoneOutcome::Draw:
        drawOutline(index, colour, table.Zones[size_t(index)]);
        break;
    case DrawZoneOutcome::Removed:
        zoneRemoved(index);
        break;
    default:
        break;
    }
}

// The records behind `index` moved down one place: outlines follow their records, as the hover
// pass's list does.
void DrawingSurface::zoneRemoved(int16_t index)
{
    // Example: with outlines at 2, 5 and 7, removing 5 drops the 5 and renumbers 7 to 6, leaving 2
    // and 6.
    const auto before = mOutlines.size();
    std::erase_if(mOutlines, [index](const Outline &o) { return o.index == index; });
    for (Outline &o : mOutlines) {
        if (o.index > index) --o.index;
    }
    if (mOutlines.size() != before) update();
}

int DrawingSurface::outlineCount(int16_t index) const
{
    return int(std::count_if(mOutlines.begin(), mOutlines.end(),
                             [index](const Outline &o) { return o.index == index; }));
}

void DrawingSurface::clearOverlay()
{
    mOutlines.clear();
    update();
}

void DrawingSurface::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    const QRect exposed = event->rect();
    const QSize size = this->size();
    bool painted = false;
    // The Base fill below covers four cases: no picture, an empty picture, a zero size, or a paint
    // routine that reports failure.
    if (mPicture && !mPicture->isNull() && !size.isEmpty())
        painted = mPicture->isVector() ? paintVector(p, exposed) : paintRaster(p, exposed);
    if (!painted) p.fillRect(exposed, palette().color(QPalette::Base));

    if (mOutlines.empty()) return;
    // Solid, one pixel wide, replacing the pixels under it.
    p.setRenderHint(QPainter::Antialiasing, false);
    QPen pen;
    pen.setWidth(1);
    // A cosmetic pen stays one device pixel wide whatever transform the painter has.
    pen.setCosmetic(true);
    for (const Outline &o : mOutlines) {
        pen.setColor(QColor::fromRgb(o.colour));
        p.setPen(pen);
        // Each vertex is mapped from drawing units to the current surface size, and consecutive
        // vertices are joined. The last vertex is not joined back to the first.
        QPointF prev = ZoneVertexOnSurface(o.points[0], size.width(), size.height());
        for (size_t j = 1; j < o.points.size(); ++j) {
            const QPointF next = ZoneVertexOnSurface(o.points[j], size.width(), size.height());
            p.drawLine(prev, next);
            prev = next;
        }
    }
}

bool DrawingSurface::paintRaster(QPainter &p, const QRect &exposed)
{
    const QSize size = this->size();
    const qreal dpr = devicePixelRatioF();
    // The cached copy carries its own device pixel ratio, so the exposed logical rectangle is
    // scaled by it to pick the matching source pixels.
    if (const QPixmap *pix = mPicture->cachedScaled(size, dpr)) {
        p.drawPixmap(exposed, *pix,
                     QRectF(QPointF(exposed.topLeft()) * pix->devicePixelRatio(),
                            QSizeF(exposed.size()) * pix->devicePixelRatio()));
        return true;
    }
    // No smooth copy at this size yet (a zoom step): the exposed part straight from the decoded
    // picture now, the smooth copy once the size has stayed a moment.
    const QImage *src = &mPicture->decoded();
    // When nothing is decoded yet, sourceFor supplies an image for the device-pixel size instead.
    // If that image is empty too, the caller fills with Base.
    if (src->isNull()) src = &mPicture->sourceFor((QSizeF(size) * dpr).toSize());
    if (src->isNull()) return false;
    // Example: a decoded width of 2000 on a 500-pixel-wide surface gives sx = 4, so an exposed
    // strip at x 10, 50 wide, is drawn from source x 40, 200 wide.
    const double sx = double(src->width()) / size.width();
    const double sy = double(src->height()) / size.height();
    const QRectF from(exposed.x() * sx, exposed.y() * sy, exposed.width() * sx,
                      exposed.height() * sy);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(QRectF(exposed), *src, from);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Once makeSmoothCopy has run for this size and generation, later paints from the decoded
    // image no longer restart the timer. That is the steady case for an enlarged picture, for
    // which no copy is made.
    if (mSmoothFor != size || mSmoothGeneration != mPicture->generation()) mSmoothLater.start();
    return true;
}

void DrawingSurface::makeSmoothCopy()
{
    // Things may have changed between the timer start and its firing, so they are checked again.
    if (!mPicture || mPicture->isNull() || mPicture->isVector() || size().isEmpty()) return;
    // Recorded before the work, so paintRaster's comparison stops scheduling another run for this
    // size and generation.
    mSmoothFor = size();
    mSmoothGeneration = mPicture->generation();
    const qreal dpr = devicePixelRatioF();
    const QSize device = (QSizeF(size()) * dpr).toSize();
    // Enough decoded pixels for the size shown (the whole picture at most, decoded once).
    mPicture->prepare(device);
    // Shrinking is where a smooth copy shows; an enlarged picture is drawn as well from the
    // decoded one, without holding a copy as large as the surface.
    const QImage &src = mPicture->decoded();
    // Example: a picture decoded at 3000×2000 for a 1500×1000 device area is shrunk into a copy,
    // while one decoded at 800×600 for the same area is not.
    if (src.width() > device.width() || src.height() > device.height())
        mPicture->scaled(size(), dpr);
    update();
}

bool DrawingSurface::paintVector(QPainter &p, const QRect &exposed)
{
    // Created on the first vector paint. Each finished piece triggers a repaint, which paints it.
    if (!mVector) {
        mVector = std::make_unique<VectorPieces>();
        connect(mVector.get(), &VectorPieces::pieceReady, this, [this] { update(); });
    }
    const QSize size = this->size();
    const qreal dpr = devicePixelRatioF();
    // When the holder's generation differs from the pieces' one, the current vector data is handed
    // over before anything is painted.
    if (mVector->generation() != mPicture->generation())
        mVector->setDocument(mPicture->generation(), mPicture->vectorData());
    const bool first = !mVector->hasBase();
    // With no base rendering yet, a preview of the whole size is rendered through the holder, so
    // the first paint has something to show.
    if (first)
        mVector->makePreview(
            size, dpr, [this](QPainter &r, const QRectF &target) { mPicture->render(r, target); });
    if (mVector->paint(p, exposed, size, dpr)) return true;
    // Reached when paint reports false. The exposed part is added to the unsharp area, but an area
    // gathered at another size is dropped first, because its pixels belong to another scale.
    if (mUnsharpFor != size) mUnsharp = QRect();
    mUnsharp |= exposed;
    mUnsharpFor = size;
    // A new drawing is rendered sharp at once; a zoom or drag step once the view stays.
    if (first) {
        requestSharp();
    } else {
        mSharpLater.start();
    }
    return true;
}

// Asks for the part in sight (and what was painted unsharp) with a margin, so that small drags
// need no new rendering.
void DrawingSurface::requestSharp()
{
    // Also called by the timer, so the conditions are checked again.
    if (!mVector || !mPicture || !mPicture->isVector() || size().isEmpty()) return;
    const QSize size = this->size();
    const qreal dpr = devicePixelRatioF();
    // The visible region excludes what the parent viewport clips. The unsharp area is added only
    // when it was gathered at the current size.
    QRect sight = visibleRegion().boundingRect();
    if (mUnsharpFor == size) sight |= mUnsharp;
    mUnsharp = QRect();
    if (sight.isEmpty()) return;
    const auto pixels = [dpr](const QRect &r) { return r.width() * dpr * r.height() * dpr; };
    // A quarter of each side is added as margin. Example: a 400×300 sight grows by 100 and 75 on
    // each side to 600×450, then is clipped to the surface.
    QRect area = sight.adjusted(-sight.width() / 4, -sight.height() / 4, sight.width() / 4,
                                sight.height() / 4) &
                 rect();
    // Too many device pixels with the margin: the margin is dropped.
    if (pixels(area) > VectorPieces::MaxPiecePixels) area = sight & rect();
    if (pixels(area) > VectorPieces::MaxPiecePixels) {
        // More than any screen shows: the middle of it.
        const double k = std::sqrt(VectorPieces::MaxPiecePixels / pixels(area));
        const QSize s(int(area.width() * k), int(area.height() * k));
        area = QRect(area.center() - QPoint(s.width() / 2, s.height() / 2), s);
    }
    mVector->request(size, dpr, area);
}

bool DrawingSurface::isSettled() const
{
    // A raster picture, no picture or a hidden surface count as settled. A vector picture is not
    // settled until the pieces belong to its generation and are sharp over the visible part.
    if (!mPicture || !mPicture->isVector() || isHidden()) return true;
    if (!mVector || mVector->generation() != mPicture->generation()) return false;
    return mVector->isSharp(size(), devicePixelRatioF(), visibleRegion().boundingRect());
}

void DrawingSurface::setPicture(PictureHolder *picture)
{
    mPicture = picture;
    // A new holder must not be painted with pieces or unsharp areas gathered for the old one.
    dropCopies();
}

void DrawingSurface::dropCopies()
{
    mSharpLater.stop();
    mUnsharp = QRect();
    // The pieces are given generation 0 and no data. The next vector paint hands over the holder's
    // document again whenever its generation differs from that.
    if (mVector) mVector->setDocument(0, {});
}

void DrawingSurface::mouseMoveEvent(QMouseEvent *event)
{
    // With no handler or an empty surface, there is no drawing position to report.
    if (!onPointerMove || width() <= 0 || height() <= 0) return;
    const QPointF pos = event->position();
    const ZonePoint d = SurfaceToDrawing(pos.x(), pos.y(), width(), height());
    onPointerMove(d.X, d.Y);
}

} // namespace kx::view
