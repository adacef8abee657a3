// A pointer-move pass over a full zone table and the parsing of the largest zone text, with a
// count of heap allocations made inside the timed region.
#include "control/core/HoverPass.h"
#include "control/core/Zones.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> gAllocations{0};
}

void *operator new(std::size_t n)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t n)
{
    return operator new(n);
}
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete[](void *p) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

using namespace kx;

// 101 closed zones of `points` points (last = first) on circles; zones 0, 20, 40, 60, 80 are
// large circles around the centre, the rest small circles away from it.
QString fullMemo(int points, bool withCodes)
{
    QStringList zones;
    for (int z = 0; z < MaxZones; ++z) {
        const bool big = z % 20 == 0;
        const double cx = big ? 1000 : 100 + (z % 10) * 180;
        const double cy = big ? 1000 : 100 + (z / 10) * 180 % 1800;
        const double r = big ? 300 + z : 60;
        QString t = QString::number(points);
        for (int i = 0; i < points; ++i) {
            const double a = (i == points - 1 ? 0 : i) * 2 * M_PI / (points - 1);
            t += QStringLiteral(",%1;%2")
                     .arg(cx + r * std::cos(a), 0, 'f', 3)
                     .arg(cy + r * std::sin(a), 0, 'f', 3);
        }
        if (withCodes) t += QStringLiteral(",ART-%1").arg(z % 50, 5, 10, QLatin1Char('0'));
        zones << t;
    }
    return zones.join(u'|');
}

struct NullSink : HoverSink
{
    void drawZone(int16_t, QRgb) override {}
    void setRow(int, QRgb, const QString &, const QString &, MUtil::Currency) override {}
    void clearRow(int) override {}
};

void BM_PointerMoveFullTable(benchmark::State &st)
{
    ZoneTable table;
    LoadZones(table, fullMemo(100, false), QStringLiteral("|"), u',');
    // 100 points and no code: give the zones codes directly, distinct per hit.
    for (int z = 0; z < MaxZones; ++z)
        table.Zones[z].Code = QStringLiteral("ART-%1").arg(z, 5, 10, QLatin1Char('0'));
    HoverState state;
    NullSink sink;
    PointerMove(state, table, 1.0f, 1.0f, sink); // reserves the list once
    long hits = 0;
    const long before = gAllocations.load();
    float jitter = 0;
    for (auto _ : st) {
        jitter = jitter == 0 ? 0.5f : 0;
        PointerMove(state, table, 1000.0f + jitter, 1000.0f, sink);
        hits += state.HighlightList.count(u'*');
    }
    const long allocations = gAllocations.load() - before;
    st.counters["allocations_per_pass"] =
        benchmark::Counter(double(allocations) / double(st.iterations()));
    st.counters["zones_hit"] = benchmark::Counter(double(hits) / double(st.iterations()));
}
BENCHMARK(BM_PointerMoveFullTable)->Unit(benchmark::kMicrosecond);

void BM_LoadZonesLargest(benchmark::State &st)
{
    const QString memo = fullMemo(99, true);
    ZoneTable table;
    for (auto _ : st) {
        QString codes = LoadZones(table, memo, QStringLiteral("|"), u',');
        benchmark::DoNotOptimize(codes);
    }
    st.counters["memo_chars"] = double(memo.size());
    st.counters["zones"] = double(table.ZoneCount);
    st.counters["points_zone0"] = double(table.Zones[0].PointCount);
}
BENCHMARK(BM_LoadZonesLargest)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
