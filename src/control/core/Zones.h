// The hot-zone table of the drawing shown, and how the drawing's MEMO text fills it.
#pragma once

#include "util/MUtil.h"

#include <QString>

#include <array>
#include <cstdint>

class xmlRecordset;

namespace kx {

// A point in drawing units: 0..2000 across and down the picture, y growing downwards.
struct ZonePoint
{
    float X = 0;
    float Y = 0;
    bool operator==(const ZonePoint &) const = default;
};

struct HotZone
{
    int16_t PointCount = 0;
    std::array<ZonePoint, 101> Points{}; // point k of the text (k = 1..n) at index k - 1
    QString Code;
    QString Description;
    MUtil::Currency Price;
};

inline constexpr int16_t MaxZones = 101;
inline constexpr int16_t MaxZonePoints = 100; // usable points; index 100 is never filled

struct ZoneTable
{
    std::array<HotZone, MaxZones> Zones;
    int16_t ZoneCount = 0;
    // Every record's texts to "" and numbers to 0; ZoneCount to 0.
    void reset();
};

// Parses `memo` (trailing blanks already removed or not) into `table`, after resetting it.
// Zone texts beyond the table's 101 records and points beyond 100 are dropped. Returns the code
// list for the price lookup: every zone code in zone order, each followed by ";", duplicates
// included; "" when no zone carries a code or when reading stopped at a failure (a point count
// that does not fit 16 bits), in which case the zones read so far stay.
QString LoadZones(ZoneTable &table, const QString &memo, const QString &zoneSeparator,
                  QChar tokenSeparator);

// The matching step of the price lookup: for every coded zone, the first row whose COD upper-cased
// equals the zone's Code upper-cased gives Description = DES and Price = the number PR starts with
// ("," read as "."). Returns false when a price does not fit the currency type: the lookup ends
// at that zone and the earlier zones keep what they received.
bool ApplyZonePrices(ZoneTable &table, xmlRecordset &rows);

enum class DrawZoneOutcome {
    Draw,    // a closed outline of 3 or more points: the caller draws its PointCount - 1 lines
    Removed, // an unclosed or too short outline was taken out of the table
    Nothing, // no points, or an index outside the table
};

// DrawZone's decision. On removal the later records move down one place (whole records), the
// record at the old last place keeps its fields but gets an empty Code, and ZoneCount drops by
// one. Indices outside 0..100 give Nothing.
DrawZoneOutcome DrawZoneStep(ZoneTable &table, int16_t index);

} // namespace kx
