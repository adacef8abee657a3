// The pieces of a vector drawing rendered for the drawing surface, and the thread that renders
// them.
//
// Walking every path of a large SVG takes longer than a frame, so the surface never renders on a
// zoom or drag step: it paints from the pieces held (scaled when the zoom changed) and asks for a
// sharp piece of the part in sight at the scale shown, which a worker thread renders with its own
// copy of the document. When that piece arrives the surface is repainted from it pixel for pixel.
// Pieces map the drawing onto the whole surface exactly as the zones do, so zones stay in place
// whatever piece is shown.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QSize>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QPainter;
class QSvgRenderer;
class QThread;

namespace kx::view {

class VectorPieces : public QObject
{
    Q_OBJECT
public:
    // Device pixels of the quick first rendering of a newly shown drawing (made at once, on the
    // window's thread, while the sharp one is made in the background).
    static constexpr qint64 PreviewPixels = 120'000;
    // Largest piece rendered: a deep zoom renders the part in sight only.
    static constexpr qint64 MaxPiecePixels = 16'000'000;

    struct Piece
    {
        quint64 generation = 0;
        QSize surface;   // surface size (logical pixels) the piece was rendered for
        QRect area;      // the part of that surface it holds
        qreal ratio = 0; // image pixels per logical pixel
        QImage image;
        bool isNull() const { return image.isNull(); }
    };

    explicit VectorPieces(QObject *parent = nullptr);
    ~VectorPieces() override;

    // A new drawing (`generation` tells it apart): pieces of the one before are dropped and the
    // worker reads `document`.
    void setDocument(quint64 generation, const QByteArray &document);
    quint64 generation() const { return mGeneration; }
    // Whether anything of the current drawing can be painted yet.
    bool hasBase() const { return !mBase.isNull(); }
    // Renders the quick first piece with `render` (which draws the drawing into the rectangle
    // given), at no more than PreviewPixels.
    void makePreview(QSize surface, qreal dpr,
                     const std::function<void(QPainter &, const QRectF &)> &render);

    // Paints `exposed` of a surface of `surface` logical pixels. True when it was painted from a
    // piece rendered at exactly this scale; otherwise it was painted from scaled pieces.
    bool paint(QPainter &p, const QRect &exposed, QSize surface, qreal dpr) const;
    // Whether `r` would be painted sharp.
    bool isSharp(QSize surface, qreal dpr, const QRect &r) const;
    // Asks the worker for a sharp piece of `area`; replaces a request not started yet.
    void request(QSize surface, qreal dpr, const QRect &area);

signals:
    // A sharp piece of the current drawing arrived.
    void pieceReady();

private:
    struct Job
    {
        quint64 generation = 0;
        QSize surface;
        qreal dpr = 1;
        QRect area;
    };
    void work();
    static Piece render(QSvgRenderer &svg, const Job &job);
    void accept(Piece piece);
    static void drawScaled(QPainter &p, const QRect &exposed, QSize surface, const Piece &piece);

    quint64 mGeneration = 0;
    Piece mBase;  // the whole drawing, the finest held within MaxPiecePixels
    Piece mSharp; // the latest sharp piece

    // Shared with the worker, under mMutex.
    mutable std::mutex mMutex;
    std::condition_variable mWake;
    std::optional<Job> mPending;
    bool mStop = false;
    quint64 mDocGeneration = 0;
    QByteArray mDocument;
    std::unique_ptr<QThread> mThread;
};

} // namespace kx::view
