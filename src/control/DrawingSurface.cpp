#include "control/DrawingSurface.h"

#include "control/PictureHolder.h"
#include "control/core/Library.h"
#include "control/core/ViewMath.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace kx {

DrawingSurface::DrawingSurface(QWidget *parent) : QWidget(parent)
{
    mSmoothLater.setSingleShot(true);
    mSmoothLater.setInterval(SmoothDelayMs);
    connect(&mSmoothLater, &QTimer::timeout, this, &DrawingSurface::makeSmoothCopy);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

void DrawingSurface::drawOutline(int16_t index, QRgb colour, const HotZone &zone)
{
    if (colour == EraseColour) {
        const auto before = mOutlines.size();
        std::erase_if(mOutlines, [index](const Outline &o) { return o.index == index; });
        if (mOutlines.size() != before) update();
        return;
    }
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
    if (mPicture && !mPicture->isNull() && !size.isEmpty())
        painted = mPicture->isVector() ? paintVector(p, exposed) : paintRaster(p, exposed);
    if (!painted) p.fillRect(exposed, palette().color(QPalette::Base));

    if (mOutlines.empty()) return;
    // Solid, one pixel wide, replacing the pixels under it.
    p.setRenderHint(QPainter::Antialiasing, false);
    QPen pen;
    pen.setWidth(1);
    pen.setCosmetic(true);
    for (const Outline &o : mOutlines) {
        pen.setColor(QColor::fromRgb(o.colour));
        p.setPen(pen);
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
    if (const QPixmap *pix = mPicture->cachedScaled(size, dpr)) {
        p.drawPixmap(exposed, *pix,
                     QRectF(QPointF(exposed.topLeft()) * pix->devicePixelRatio(),
                            QSizeF(exposed.size()) * pix->devicePixelRatio()));
        return true;
    }
    // No smooth copy at this size yet (a zoom step): the exposed part straight from the decoded
    // picture now, the smooth copy once the size has stayed a moment.
    const QImage *src = &mPicture->decoded();
    if (src->isNull()) src = &mPicture->sourceFor((QSizeF(size) * dpr).toSize());
    if (src->isNull()) return false;
    const double sx = double(src->width()) / size.width();
    const double sy = double(src->height()) / size.height();
    const QRectF from(exposed.x() * sx, exposed.y() * sy, exposed.width() * sx,
                      exposed.height() * sy);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(QRectF(exposed), *src, from);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (mSmoothFor != size || mSmoothGeneration != mPicture->generation()) mSmoothLater.start();
    return true;
}

void DrawingSurface::makeSmoothCopy()
{
    if (!mPicture || mPicture->isNull() || mPicture->isVector() || size().isEmpty()) return;
    mSmoothFor = size();
    mSmoothGeneration = mPicture->generation();
    const qreal dpr = devicePixelRatioF();
    const QSize device = (QSizeF(size()) * dpr).toSize();
    // Enough decoded pixels for the size shown (the whole picture at most, decoded once).
    mPicture->prepare(device);
    // Shrinking is where a smooth copy shows; an enlarged picture is drawn as well from the
    // decoded one, without holding a copy as large as the surface.
    const QImage &src = mPicture->decoded();
    if (src.width() > device.width() || src.height() > device.height())
        mPicture->scaled(size(), dpr);
    update();
}

bool DrawingSurface::paintVector(QPainter &p, const QRect &exposed)
{
    const QSize size = this->size();
    const qreal dpr = devicePixelRatioF();
    if (mVectorFor != size || mVectorDpr != dpr || mVectorGeneration != mPicture->generation() ||
        !mVectorRect.contains(exposed)) {
        // The part of the surface in sight, with a margin so that small drags need no new
        // rendering; the drawing is rendered at the exact scale shown, so it is sharp at any zoom.
        QRect area = visibleRegion().boundingRect().united(exposed);
        area = area.adjusted(-area.width() / 2, -area.height() / 2, area.width() / 2,
                             area.height() / 2) &
               rect();
        QPixmap pix((QSizeF(area.size()) * dpr).toSize());
        pix.setDevicePixelRatio(dpr);
        pix.fill(Qt::white);
        {
            QPainter r(&pix);
            r.setRenderHint(QPainter::Antialiasing);
            r.translate(-area.topLeft());
            mPicture->render(r, QRectF(QPointF(0, 0), QSizeF(size)));
        }
        mVectorCache = std::move(pix);
        mVectorFor = size;
        mVectorDpr = dpr;
        mVectorRect = area;
        mVectorGeneration = mPicture->generation();
    }
    p.drawPixmap(exposed, mVectorCache,
                 QRectF(QPointF(exposed.topLeft() - mVectorRect.topLeft()) * dpr,
                        QSizeF(exposed.size()) * dpr));
    return true;
}

void DrawingSurface::setPicture(PictureHolder *picture)
{
    mPicture = picture;
    dropCopies();
}

void DrawingSurface::dropCopies()
{
    mVectorCache = QPixmap();
    mVectorFor = QSize();
    mVectorRect = QRect();
}

void DrawingSurface::mouseMoveEvent(QMouseEvent *event)
{
    if (!onPointerMove || width() <= 0 || height() <= 0) return;
    const QPointF pos = event->position();
    const ZonePoint d = SurfaceToDrawing(pos.x(), pos.y(), width(), height());
    onPointerMove(d.X, d.Y);
}

} // namespace kx
