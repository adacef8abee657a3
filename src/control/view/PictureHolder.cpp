/*
 * Holds one drawing's picture for the view. open() reads only the header, or for SVG builds a
 * vector renderer, and pixels are decoded later by prepare(), which scaled() and sourceFor() call.
 * The decoded copy and the one scaled copy are cached; a new decode drops the scaled copy, and
 * clear() empties everything and bumps the generation.
 */
#include "control/view/PictureHolder.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

namespace kx::view {

namespace {

// An SVG document by its content: what a drawing's file name says is not trusted.
bool looksLikeSvg(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    // Only the first 4096 bytes are searched, so a file whose "<svg" tag lies further in is
    // treated as raster.
    const QByteArray head = f.read(4096);
    return head.contains("<svg");
}

} // namespace

bool PictureHolder::open(const QString &path)
{
    // Clearing first means any failed open below leaves an empty holder with a new generation.
    clear();
    if (looksLikeSvg(path)) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return false;
        QByteArray data = f.readAll();
        auto svg = std::make_shared<QSvgRenderer>();
        if (!svg->load(data) || !svg->isValid()) return false;
        // The drawing's own size, or its view box when it gives none.
        QSize size = svg->defaultSize();
        if (size.isEmpty()) size = svg->viewBoxF().size().toSize();
        if (size.isEmpty() || qint64(size.width()) * size.height() > MaxPixels) return false;
        // Ignoring the aspect ratio makes render() stretch the drawing to fill exactly the target
        // it is given.
        svg->setAspectRatioMode(Qt::IgnoreAspectRatio);
        mVector = std::move(svg);
        mVectorData = std::move(data);
        mPath = path;
        mNatural = size;
        return true;
    }
    QImageReader reader(path);
    if (!reader.canRead()) return false;
    const QSize size = reader.size();
    // Only the header's size is read here; no pixels are decoded until prepare().
    if (size.isEmpty() || qint64(size.width()) * size.height() > MaxPixels) return false;
    mPath = path;
    mNatural = size;
    return true;
}

void PictureHolder::clear()
{
    ++mGeneration;
    mPath.clear();
    mVector.reset();
    mVectorData.clear();
    mNatural = QSize();
    mDecoded = QImage();
    mDecodedFull = false;
    mScaled = QPixmap();
    mScaledFor = QSize();
    mScaledDpr = 0;
}

QImage PictureHolder::decode(QSize size) const
{
    QImageReader reader(mPath);
    // The header was checked in open(); this guards a file replaced since then.
    reader.setAllocationLimit(int(MaxPixels * 4 / (1024 * 1024)) + 1);
    if (size.isValid() && size != mNatural) reader.setScaledSize(size);
    QImage image = reader.read();
    if (image.isNull()) return image;
    // Painting code then sees one of two formats, with alpha kept only when the image has an alpha
    // channel.
    if (image.format() != QImage::Format_RGB32 &&
        image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                              : QImage::Format_RGB32);
    return image;
}

void PictureHolder::render(QPainter &painter, const QRectF &target) const
{
    if (mVector) mVector->render(&painter, target);
}

const QPixmap *PictureHolder::cachedScaled(QSize display, qreal dpr) const
{
    if (mScaledFor == display && mScaledDpr == dpr && !mScaled.isNull()) return &mScaled;
    return nullptr;
}

bool PictureHolder::prepare(QSize display)
{
    if (isNull()) return false;
    if (mVector) return true;
    if (!mDecoded.isNull()) {
        if (mDecodedFull) return true;
        // A reduced copy is kept as long as it has at least the requested pixels in both
        // directions.
        if (mDecoded.width() >= display.width() && mDecoded.height() >= display.height())
            return true;
    }
    // Less than half the natural size: decode at the display size. Otherwise the whole picture,
    // once, so later zoom steps need no decoding.
    const bool small = display.isValid() && !display.isEmpty() &&
                       display.width() * 2 <= mNatural.width() &&
                       display.height() * 2 <= mNatural.height();
    // For example, natural 8000x6000 with display 1600x1200 gives 3200<=8000 and 2400<=6000, so a
    // 1600x1200 copy is decoded; display 5000x3000 fails (10000>8000) and the full picture is
    // decoded.
    QImage image = decode(small ? display : mNatural);
    if (image.isNull()) return false;
    mDecoded = image;
    mDecodedFull = !small;
    // The scaled copy was made from the old decoded copy, so it is dropped with it.
    mScaled = QPixmap();
    mScaledFor = QSize();
    return true;
}

const QImage &PictureHolder::sourceFor(QSize display)
{
    // A failed prepare is ignored here: the caller gets whatever decoded copy is held, possibly a
    // null image.
    prepare(display);
    return mDecoded;
}

const QPixmap &PictureHolder::scaled(QSize display, qreal dpr)
{
    static const QPixmap none;
    if (display.isEmpty() || isNull() || mVector) return none;
    if (mScaledFor == display && mScaledDpr == dpr && !mScaled.isNull()) return mScaled;
    // The cache is keyed by logical size and dpr but built in device pixels: 3000x2000 at dpr 2 is
    // 6000x4000, 24,000,000 pixels, over MaxCachedPixels, so the shared empty pixmap is returned.
    const QSize device = (QSizeF(display) * dpr).toSize();
    if (qint64(device.width()) * device.height() > MaxCachedPixels) return none;
    if (!prepare(device)) return none;
    QImage image = mDecoded.size() == device
                       ? mDecoded
                       : mDecoded.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    mScaled = QPixmap::fromImage(std::move(image));
    mScaled.setDevicePixelRatio(dpr);
    mScaledFor = display;
    mScaledDpr = dpr;
    return mScaled;
}

} // namespace kx::view
