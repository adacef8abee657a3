/*
 * Loads a PDF with QPdfDocument and renders each page at its point size into a 32-bit RGB picture.
 * It then scans those pictures pixel by pixel, finding the box around matching pixels or the share
 * of dark pixels in an area.
 */
#include "PdfSheets.h"

#include <QPdfDocument>

namespace kxtest {

QRect PdfSheet::bounds(const std::function<bool(QRgb)> &match) const
{
    QRect r;
    for (int y = 0; y < picture.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            if (match(line[x])) r |= QRect(x, y, 1, 1);
    }
    return r;
}

double PdfSheet::inkShare(const QRect &area) const
{
    const QRect a = area.intersected(picture.rect());
    if (a.isEmpty()) return 0;
    qint64 ink = 0;
    for (int y = a.top(); y <= a.bottom(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        for (int x = a.left(); x <= a.right(); ++x)
            if (qGray(line[x]) < 200) ++ink;
    }
    // Example: 50 ink pixels in a 10 by 20 area give 50 / 200 = 0.25.
    return double(ink) / (qint64(a.width()) * a.height());
}

QList<PdfSheet> ReadPdfSheets(const QString &path)
{
    QPdfDocument doc;
    // A PDF that fails to load yields an empty list.
    if (doc.load(path) != QPdfDocument::Error::None) return {};
    QList<PdfSheet> sheets;
    for (int i = 0; i < doc.pageCount(); ++i) {
        PdfSheet s;
        s.points = doc.pagePointSize(i);
        // Format_RGB32 lets every scanline be read as QRgb values, as bounds and inkShare do.
        s.picture = doc.render(i, s.points.toSize()).convertToFormat(QImage::Format_RGB32);
        sheets.append(s);
    }
    return sheets;
}

bool IsRed(QRgb c)
{
    return qRed(c) > 180 && qGreen(c) < 90 && qBlue(c) < 90;
}

} // namespace kxtest
