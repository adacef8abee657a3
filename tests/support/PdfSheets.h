// What a printed PDF holds, sheet by sheet, read back with a real PDF renderer: the sheet's size
// and its rendering, to count sheets, tell their orientation and find what was drawn where.
#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QSizeF>
#include <QString>

#include <functional>

namespace kxtest {

struct PdfSheet
{
    QSizeF points;  // the sheet's size in points (1/72 inch)
    QImage picture; // the sheet rendered at one pixel per point

    bool landscape() const { return points.width() > points.height(); }
    // The smallest rectangle holding every pixel that `match` accepts; null when none does.
    QRect bounds(const std::function<bool(QRgb)> &match) const;
    // Share (0..1) of the pixels inside `area` that are not near white.
    double inkShare(const QRect &area) const;
};

// The sheets of the PDF at `path`; empty when it cannot be read.
QList<PdfSheet> ReadPdfSheets(const QString &path);

// A strongly red pixel (the frame test pictures draw around their edge).
bool IsRed(QRgb c);

} // namespace kxtest
