#include "control/core/Zones.h"

#include "control/core/TextViews.h"
#include "control/data/xmlRecordset.h"

#include <QHash>

#include <cfloat>
#include <cmath>
#include <optional>

namespace kx {

using detail::fieldView;
using detail::leadingNumberFast;
using detail::splitViews;

void ZoneTable::reset()
{
    for (HotZone &z : Zones) {
        z.PointCount = 0;
        z.Points.fill(ZonePoint{});
        z.Code.clear();
        z.Description.clear();
        z.Price = MUtil::Currency{};
    }
    ZoneCount = 0;
}

namespace {

// A number stored as a 32-bit float; nullopt when it does not fit.
std::optional<float> toFloat(double v)
{
    if (!(std::fabs(v) <= double(FLT_MAX))) return std::nullopt;
    return float(v);
}

} // namespace

QString LoadZones(ZoneTable &table, const QString &memo, const QString &zoneSeparator,
                  QChar tokenSeparator)
{
    table.reset();

    // The text allows 201 zone texts but the table holds 101: the rest is dropped.
    std::array<QStringView, MaxZones> zoneTexts;
    table.ZoneCount = splitViews(memo, zoneSeparator, MaxZones,
                                 [&](int16_t i, QStringView piece) { zoneTexts[i] = piece; });

    QString codes;
    const QStringView tokenSep(&tokenSeparator, 1);
    std::array<QStringView, 101> tokens;
    for (int16_t i = 0; i < table.ZoneCount; ++i) {
        HotZone &zone = table.Zones[i];
        tokens.fill(QStringView());
        const int16_t taken = splitViews(zoneTexts[i], tokenSep, int(tokens.size()),
                                         [&](int16_t t, QStringView piece) { tokens[t] = piece; });

        const std::optional<int16_t> n = MUtil::ToInt16(leadingNumberFast(tokens[0]));
        if (!n) return QString(); // reading stops here; no price lookup follows
        // Tokens 1..100 are the most points a zone text can carry.
        zone.PointCount = std::min<int16_t>(*n, MaxZonePoints);
        for (int j = 0; j < zone.PointCount; ++j) {
            const QStringView token = tokens[j + 1];
            const auto x = toFloat(leadingNumberFast(fieldView(token, u';', 1)));
            const auto y = toFloat(leadingNumberFast(fieldView(token, u';', 2)));
            if (!x || !y) return QString();
            zone.Points[j] = ZonePoint{*x, *y};
        }
        if (int(taken) > int(*n) + 1) {
            zone.Code = tokens[taken - 1].toString();
            zone.Description.clear();
            zone.Price = MUtil::Currency{};
            codes += zone.Code;
            codes += u';';
        }
    }
    return codes;
}

bool ApplyZonePrices(ZoneTable &table, xmlRecordset &rows)
{
    // First row per upper-cased code, so each zone is matched without a walk over every row.
    const int n = rows.nrRighe();
    QHash<QString, int> firstRow;
    firstRow.reserve(n);
    for (int r = 0; r < n; ++r) {
        rows.riga = r;
        const QString code = rows.GetCampo(QStringLiteral("COD")).toUpper();
        if (!firstRow.contains(code)) firstRow.insert(code, r);
    }

    const int16_t count = std::min<int16_t>(table.ZoneCount, MaxZones);
    for (int16_t i = 0; i < count; ++i) {
        HotZone &zone = table.Zones[i];
        if (zone.Code.isEmpty()) continue;
        const auto it = firstRow.constFind(zone.Code.toUpper());
        if (it == firstRow.constEnd()) continue;
        rows.riga = it.value();
        zone.Description = rows.GetCampo(QStringLiteral("DES"));
        QString pr = rows.GetCampo(QStringLiteral("PR"));
        pr.replace(u',', u'.');
        const auto price = MUtil::Currency::fromDouble(MUtil::LeadingNumber(pr));
        if (!price) return false;
        zone.Price = *price;
    }
    return true;
}

DrawZoneOutcome DrawZoneStep(ZoneTable &table, int16_t index)
{
    if (index < 0 || index >= MaxZones) return DrawZoneOutcome::Nothing;
    const HotZone &z = table.Zones[index];
    const int n = z.PointCount;
    if (n <= 0 || n > int(z.Points.size())) return DrawZoneOutcome::Nothing;
    if (n >= 3 && z.Points[0] == z.Points[n - 1]) return DrawZoneOutcome::Draw;

    // An outline that is not closed is taken out of the table.
    const int16_t count = std::min<int16_t>(table.ZoneCount, MaxZones);
    if (count < 1 || index >= count) return DrawZoneOutcome::Nothing;
    for (int i = index; i < count - 1; ++i)
        table.Zones[i] = table.Zones[i + 1]; // copies: the old last place keeps its fields
    table.Zones[count - 1].Code.clear();
    table.ZoneCount = count - 1;
    return DrawZoneOutcome::Removed;
}

} // namespace kx
