// What happens when the pointer moves over the drawing: erase the previous outlines, outline the
// zones under the pointer and those with the same code, and fill up to five detail rows. Pure
// logic; the widget supplies a sink that paints.
#pragma once

#include "control/core/Zones.h"

#include <QLocale>
#include <QRgb>
#include <QString>

namespace kx {

struct HoverState
{
    // Outlines drawn by the last pass: " <index>*" per outline, in drawing order.
    QString HighlightList;
    float LastPointerX = 0;
    float LastPointerY = 0;
    // Empties the list (keeping its capacity); called when a drawing is loaded or cleared so no
    // stale indices reach the next drawing. The last position stays.
    void reset();
};

class HoverSink
{
public:
    virtual ~HoverSink() = default;
    // DrawZone(index, colour): the sink calls DrawZoneStep on the same table and paints when it
    // answers Draw. EraseColour (white) takes the outline off.
    virtual void drawZone(int16_t index, QRgb colour) = 0;
    // Row 0..4 gets a hit zone's texts, all in `colour`.
    virtual void setRow(int row, QRgb colour, const QString &code, const QString &description,
                        MUtil::Currency price) = 0;
    // Row 0..4 is emptied (its text colour stays).
    virtual void clearRow(int row) = 0;
};

// One pointer-move pass at (X, Y) in drawing units. A position equal to the last one does
// nothing. Allocates nothing beyond HighlightList growth (capacity reserved once).
void PointerMove(HoverState &state, ZoneTable &table, float X, float Y, HoverSink &sink);

// "#,##0.00" in `locale`: grouped integer part, at least one digit, two decimals rounded
// half-even.
QString FormatPrice(MUtil::Currency price, const QLocale &locale = QLocale());

} // namespace kx
