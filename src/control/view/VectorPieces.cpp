#include "control/view/VectorPieces.h"

#include <QPainter>
#include <QSvgRenderer>
#include <QThread>

#include <cmath>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace kx::view {

namespace {

// Image pixels across the whole drawing's width: how fine a piece is, whatever its area.
double fineness(const VectorPieces::Piece &piece)
{
    return piece.isNull() ? 0.0 : piece.surface.width() * piece.ratio;
}

bool exactFor(const VectorPieces::Piece &piece, quint64 generation, QSize surface, qreal dpr,
              const QRect &r)
{
    return !piece.isNull() && piece.generation == generation && piece.surface == surface &&
           qFuzzyCompare(piece.ratio, dpr) && piece.area.contains(r);
}

// Renders `area` of the drawing mapped onto a whole surface of `surface` logical pixels, at
// `ratio` image pixels per logical pixel: the same mapping whatever the area, so pieces meet.
QImage renderArea(const std::function<void(QPainter &, const QRectF &)> &draw, QSize surface,
                  const QRect &area, qreal ratio)
{
    const QSize px(std::max(1, int(std::lround(area.width() * ratio))),
                   std::max(1, int(std::lround(area.height() * ratio))));
    QImage image(px, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return image;
    image.fill(Qt::white);
    QPainter r(&image);
    r.setRenderHint(QPainter::Antialiasing);
    r.scale(double(px.width()) / area.width(), double(px.height()) / area.height());
    r.translate(-area.topLeft());
    draw(r, QRectF(QPointF(0, 0), QSizeF(surface)));
    return image;
}

} // namespace

VectorPieces::VectorPieces(QObject *parent) : QObject(parent)
{
    mThread.reset(QThread::create([this] { work(); }));
    mThread->setObjectName(QStringLiteral("vector-pieces"));
    mThread->start();
}

VectorPieces::~VectorPieces()
{
    {
        std::lock_guard lock(mMutex);
        mStop = true;
        mPending.reset();
    }
    mWake.notify_all();
    mThread->wait();
}

void VectorPieces::setDocument(quint64 generation, const QByteArray &document)
{
    mGeneration = generation;
    mBase = Piece();
    mSharp = Piece();
    {
        std::lock_guard lock(mMutex);
        mDocGeneration = generation;
        mDocument = document;
        mPending.reset();
    }
}

void VectorPieces::makePreview(QSize surface, qreal dpr,
                               const std::function<void(QPainter &, const QRectF &)> &render)
{
    if (surface.isEmpty()) return;
    const double device = double(surface.width()) * surface.height() * dpr * dpr;
    const qreal ratio = dpr * std::min(1.0, std::sqrt(double(PreviewPixels) / device));
    Piece piece{mGeneration, surface, QRect(QPoint(0, 0), surface), ratio, {}};
    piece.image = renderArea(render, surface, piece.area, ratio);
    mBase = std::move(piece);
}

bool VectorPieces::isSharp(QSize surface, qreal dpr, const QRect &r) const
{
    return exactFor(mSharp, mGeneration, surface, dpr, r) ||
           exactFor(mBase, mGeneration, surface, dpr, r);
}

bool VectorPieces::paint(QPainter &p, const QRect &exposed, QSize surface, qreal dpr) const
{
    for (const Piece *piece : {&mSharp, &mBase}) {
        if (!exactFor(*piece, mGeneration, surface, dpr, exposed)) continue;
        const QPointF from = QPointF(exposed.topLeft() - piece->area.topLeft()) * piece->ratio;
        p.drawImage(QRectF(exposed), piece->image,
                    QRectF(from, QSizeF(exposed.size()) * piece->ratio));
        return true;
    }
    // A zoom or drag step: the whole drawing scaled, the finer piece of the last scale over it.
    p.fillRect(exposed, Qt::white);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    drawScaled(p, exposed, surface, mBase);
    if (!mSharp.isNull() && mSharp.image.cacheKey() != mBase.image.cacheKey() &&
        fineness(mSharp) >= fineness(mBase))
        drawScaled(p, exposed, surface, mSharp);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    return false;
}

// Draws the part of `piece` that falls in `exposed`, placed where its area lies on a surface of
// `surface` pixels.
void VectorPieces::drawScaled(QPainter &p, const QRect &exposed, QSize surface, const Piece &piece)
{
    if (piece.isNull() || piece.surface.isEmpty() || surface.isEmpty()) return;
    const double sx = double(surface.width()) / piece.surface.width();
    const double sy = double(surface.height()) / piece.surface.height();
    const QRectF at(piece.area.x() * sx, piece.area.y() * sy, piece.area.width() * sx,
                    piece.area.height() * sy);
    const QRectF part = at & QRectF(exposed);
    if (part.isEmpty()) return;
    const double kx = piece.image.width() / at.width(), ky = piece.image.height() / at.height();
    p.drawImage(part, piece.image,
                QRectF((part.x() - at.x()) * kx, (part.y() - at.y()) * ky, part.width() * kx,
                       part.height() * ky));
}

void VectorPieces::request(QSize surface, qreal dpr, const QRect &area)
{
    if (area.isEmpty() || mGeneration == 0) return;
    {
        std::lock_guard lock(mMutex);
        mPending = Job{mGeneration, surface, dpr, area};
    }
    mWake.notify_one();
}

void VectorPieces::work()
{
#ifdef Q_OS_LINUX
    // Below the window's thread: a render in the background must not slow the steps in front.
    // (Thread priorities are ignored by the default scheduler; a thread's nice value is not.)
    setpriority(PRIO_PROCESS, id_t(gettid()), 10);
#endif
    // The worker's own document: a renderer keeps state while it draws, so one is never shared
    // between threads.
    std::unique_ptr<QSvgRenderer> svg;
    quint64 loaded = 0;
    for (;;) {
        Job job;
        QByteArray document;
        {
            std::unique_lock lock(mMutex);
            mWake.wait(lock, [this] { return mStop || mPending.has_value(); });
            if (mStop) break;
            job = *mPending;
            mPending.reset();
            if (job.generation != mDocGeneration) continue;
            if (job.generation != loaded) document = mDocument;
        }
        if (job.generation != loaded) {
            loaded = job.generation;
            svg = std::make_unique<QSvgRenderer>();
            if (!svg->load(document) || !svg->isValid()) {
                svg.reset();
                continue;
            }
            svg->setAspectRatioMode(Qt::IgnoreAspectRatio);
        }
        if (!svg) continue;
        Piece piece = render(*svg, job);
        if (piece.isNull()) continue;
        QMetaObject::invokeMethod(
            this, [this, piece = std::move(piece)]() mutable { accept(std::move(piece)); },
            Qt::QueuedConnection);
    }
}

VectorPieces::Piece VectorPieces::render(QSvgRenderer &svg, const Job &job)
{
    const auto draw = [&svg](QPainter &p, const QRectF &target) { svg.render(&p, target); };
    Piece piece{job.generation, job.surface, job.area, job.dpr, {}};
    piece.image = renderArea(draw, job.surface, job.area, job.dpr);
    return piece;
}

void VectorPieces::accept(Piece piece)
{
    if (piece.generation != mGeneration) return;
    if (piece.area == QRect(QPoint(0, 0), piece.surface) && fineness(piece) > fineness(mBase))
        mBase = piece;
    mSharp = std::move(piece);
    emit pieceReady();
}

} // namespace kx::view
