// A drawing's MEMO text of any content: the zone reader fills the table exactly as the list and
// number rules read it (a slow reference built on SplitToArray, GetField and LeadingNumber), the
// price lookup matches codes without regard to case, and pointer moves over the table stay inside
// it (outlines only of indices in the table, at most five rows).
#include "FuzzSupport.h"
#include "control/core/HoverPass.h"
#include "control/core/Zones.h"
#include "control/data/xmlRecordset.h"
#include "util/MUtil.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

struct RefZone
{
    int16_t pointCount = 0;
    std::vector<kx::ZonePoint> points;
    QString code;
};

// The reading rules written out plainly. nullopt marks the zone where reading stops.
std::vector<std::optional<RefZone>> referenceZones(const QString &memo, QChar tokenSeparator,
                                                   QString *codes)
{
    std::vector<std::optional<RefZone>> out;
    std::array<QString, 201> zoneTexts;
    const int16_t count =
        std::min<int16_t>(MUtil::SplitToArray(memo, QStringLiteral("|"), zoneTexts), kx::MaxZones);
    codes->clear();
    for (int16_t i = 0; i < count; ++i) {
        std::array<QString, 101> tokens;
        const int16_t taken = MUtil::SplitToArray(zoneTexts[i], QString(tokenSeparator), tokens);
        const auto n = MUtil::ToInt16(MUtil::LeadingNumber(tokens[0]));
        if (!n) {
            out.push_back(std::nullopt);
            codes->clear();
            return out;
        }
        RefZone z;
        z.pointCount = std::min<int16_t>(*n, kx::MaxZonePoints);
        for (int j = 0; j < z.pointCount; ++j) {
            const double x = MUtil::LeadingNumber(MUtil::GetField(tokens[j + 1], u';', 1));
            const double y = MUtil::LeadingNumber(MUtil::GetField(tokens[j + 1], u';', 2));
            if (!(std::fabs(x) <= FLT_MAX) || !(std::fabs(y) <= FLT_MAX)) {
                out.push_back(std::nullopt);
                codes->clear();
                return out;
            }
            z.points.push_back({float(x), float(y)});
        }
        if (int(taken) > int(*n) + 1) {
            z.code = tokens[taken - 1];
            *codes += z.code + u';';
        }
        out.push_back(std::move(z));
    }
    return out;
}

bool samePoint(const kx::ZonePoint &a, const kx::ZonePoint &b)
{
    // Bit for bit, so that a sign of zero or a rounding step that differs shows.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class CheckingSink : public kx::HoverSink
{
public:
    explicit CheckingSink(kx::ZoneTable &t) : table(t) {}
    void drawZone(int16_t index, QRgb) override
    {
        KX_FUZZ_CHECK(index >= 0 && index < kx::MaxZones);
        // As the widget does: the decision may take an unclosed outline out of the table.
        if (kx::DrawZoneStep(table, index) == kx::DrawZoneOutcome::Draw) {
            const int n = table.Zones[index].PointCount;
            KX_FUZZ_CHECK(n >= 3 && n <= kx::MaxZonePoints);
        }
        KX_FUZZ_CHECK(table.ZoneCount >= 0 && table.ZoneCount <= kx::MaxZones);
    }
    void setRow(int row, QRgb, const QString &, const QString &, MUtil::Currency) override
    {
        KX_FUZZ_CHECK(row >= 0 && row < 5);
        KX_FUZZ_CHECK(!filled[row]);
        filled[row] = true;
    }
    void clearRow(int row) override
    {
        KX_FUZZ_CHECK(row >= 0 && row < 5);
        KX_FUZZ_CHECK(!filled[row]);
        filled[row] = true;
    }
    void startPass() { filled.fill(false); }
    void endPass(bool moved)
    {
        for (bool f : filled)
            KX_FUZZ_CHECK(f == moved);
    }

    kx::ZoneTable &table;
    std::array<bool, 5> filled{};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // MEMO texts and article lists of a few MB; "{{N*unit}}" builds large ones from a seed.
    if (size > 8 << 20) return 0;
    const QStringList p = kxfuzz::parts(data, size, 3);
    const QString memo = kxfuzz::amplified(p[0], 16 << 20);
    const QString articles = kxfuzz::amplified(p[1], 16 << 20);
    const QString &moves = p[2];
    // The token separator comes from the catalogue INI file as a character code: any character.
    const QChar tokenSeparator = size > 0 && (data[0] & 1) ? QChar(u';') : QChar(u',');

    auto table = std::make_unique<kx::ZoneTable>();
    const QString codes = kx::LoadZones(*table, memo, QStringLiteral("|"), tokenSeparator);

    QString refCodes;
    const auto ref = referenceZones(memo, tokenSeparator, &refCodes);
    KX_FUZZ_CHECK(codes == refCodes);
    KX_FUZZ_CHECK(table->ZoneCount >= 0 && table->ZoneCount <= kx::MaxZones);
    const bool stopped = !ref.empty() && !ref.back();
    if (!stopped) KX_FUZZ_CHECK(size_t(table->ZoneCount) == ref.size());
    for (size_t i = 0; i < ref.size() && ref[i]; ++i) {
        const kx::HotZone &z = table->Zones[i];
        KX_FUZZ_CHECK(z.PointCount == ref[i]->pointCount);
        KX_FUZZ_CHECK(z.Code == ref[i]->code);
        for (size_t j = 0; j < ref[i]->points.size(); ++j)
            KX_FUZZ_CHECK(samePoint(z.Points[j], ref[i]->points[j]));
    }

    // Prices from an article list of any shape: a coded zone gets the description of the first
    // row whose code matches without regard to case.
    xmlRecordset rows;
    rows.Carica(articles);
    if (kx::ApplyZonePrices(*table, rows)) {
        for (int16_t i = 0; i < table->ZoneCount; ++i) {
            const kx::HotZone &z = table->Zones[i];
            if (z.Code.isEmpty()) continue;
            QString expected;
            for (int r = 0; r < rows.nrRighe(); ++r) {
                rows.riga = r;
                if (rows.GetCampo(QStringLiteral("COD")).toUpper() == z.Code.toUpper()) {
                    expected = rows.GetCampo(QStringLiteral("DES"));
                    break;
                }
            }
            KX_FUZZ_CHECK(z.Description == expected);
        }
    }

    // Pointer moves: a fixed walk over the drawing and the points the input names.
    kx::HoverState state;
    CheckingSink sink(*table);
    auto move = [&](float x, float y) {
        const bool same = x == state.LastPointerX && y == state.LastPointerY;
        sink.startPass();
        kx::PointerMove(state, *table, x, y, sink);
        sink.endPass(!same);
        KX_FUZZ_CHECK(state.LastPointerX == x || (std::isnan(x) && std::isnan(state.LastPointerX)));
    };
    for (int y = 0; y <= 2000; y += 400)
        for (int x = 0; x <= 2000; x += 400)
            move(float(x), float(y));
    std::array<QString, 64> pts;
    const int16_t np = MUtil::SplitToArray(moves, QStringLiteral(" "), pts);
    for (int16_t i = 0; i < np; ++i)
        move(float(MUtil::LeadingNumber(MUtil::GetField(pts[i], u';', 1))),
             float(MUtil::LeadingNumber(MUtil::GetField(pts[i], u';', 2))));
    move(-1.0f, -1.0f);
    return 0;
}
