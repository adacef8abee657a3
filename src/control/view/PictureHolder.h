// The picture of the drawing shown, at its natural size, with the scaled copies the view paints.
//
// An SVG drawing is held as vector: it has no decoded copy and is drawn by render() at any size.
//
// Decoding is lazy: a big picture is first decoded only at the size it is displayed (a JPEG is
// then read at a reduced resolution, which is several times faster), and at full resolution only
// when a zoom asks for more pixels than that copy holds. Scaled copies are cached per display
// size, so a repaint never rescales the picture.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <memory>

class QPainter;
class QSvgRenderer;

namespace kx::view {

class PictureHolder
{
public:
    // Pictures claiming more pixels than this are not readable pictures here: decoding them would
    // take gigabytes.
    static constexpr qint64 MaxPixels = 80'000'000;
    // Largest display size kept as one scaled copy; deeper zooms draw the visible part only.
    static constexpr qint64 MaxCachedPixels = 16'000'000;

    // Reads the picture's header. False (and an empty holder) when the file is missing, not a
    // picture of a known format, or absurdly large.
    bool open(const QString &path);
    void clear();
    bool isNull() const { return mNatural.isEmpty(); }
    // An SVG drawing, drawn as vector at every size.
    bool isVector() const { return mVector != nullptr; }
    // Draws the vector drawing scaled to `target` (nothing for a raster picture).
    void render(QPainter &painter, const QRectF &target) const;
    // The SVG document as read, for renderers of other threads (empty for a raster picture).
    const QByteArray &vectorData() const { return mVectorData; }
    QSize naturalSize() const { return mNatural; }
    // Changes whenever another picture is opened or the holder is cleared, so copies made from
    // the earlier one are known stale.
    quint64 generation() const { return mGeneration; }
    QString path() const { return mPath; }

    // Makes sure a decoded copy with at least `display` pixels (or the full picture) is held.
    // False when the picture cannot be decoded.
    bool prepare(QSize display);

    // A copy scaled to exactly `display`, cached until the size changes; null when the size is
    // too large to cache (draw with sourceFor() then).
    const QPixmap &scaled(QSize display, qreal dpr = 1.0);
    // The decoded copy that best serves `display`, for drawing parts of very large displays.
    const QImage &sourceFor(QSize display);
    // The scaled copy when one is cached for exactly this size, else null: painting can then
    // draw from decoded() at once and leave the smooth copy for later.
    const QPixmap *cachedScaled(QSize display, qreal dpr) const;
    // The decoded copy held now, whatever its size (null before the first prepare()).
    const QImage &decoded() const { return mDecoded; }

private:
    QImage decode(QSize size) const;

    QString mPath;
    std::shared_ptr<QSvgRenderer> mVector;
    QByteArray mVectorData;
    quint64 mGeneration = 0;
    QSize mNatural;
    QImage mDecoded;
    bool mDecodedFull = false;
    QPixmap mScaled;
    QSize mScaledFor;
    qreal mScaledDpr = 0;
};

} // namespace kx::view
