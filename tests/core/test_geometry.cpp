// Point-in-zone, segment intersection and near-point tests.
#include "control/core/MCad.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace kx;
using kx::MCad::IsPointInZone;

namespace {

// Copies the points in order and sets PointCount to how many were given, so the closing repeat of
// the first vertex is counted: the square's five entries give PointCount 5.
HotZone zoneOf(std::initializer_list<ZonePoint> pts)
{
    HotZone z;
    int i = 0;
    for (const ZonePoint &p : pts)
        z.Points[i++] = p;
    z.PointCount = int16_t(i);
    return z;
}

struct InsideCase
{
    const char *shape;
    ZonePoint point;
    bool inside;
};

// Each outline repeats its first vertex at the end. The tests pass PointCount - 1 as the vertex
// count, which is 4 for the square.
const HotZone square = zoneOf({{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}});
// Starts at the right corner, so a horizontal ray at y = 100 runs through the vertices (0, 100)
// and (200, 100).
const HotZone diamond = zoneOf({{200, 100}, {100, 0}, {0, 100}, {100, 200}, {200, 100}});
const HotZone triangle = zoneOf({{0, 0}, {100, 50}, {0, 100}, {0, 0}});
// The notch x 100..150, y 0..50 lies outside, so (125, 25) is outside while (125, 75) is inside.
const HotZone stepped =
    zoneOf({{0, 0}, {100, 0}, {100, 50}, {150, 50}, {150, 100}, {0, 100}, {0, 0}});

// Any name not matched earlier falls through to the stepped outline.
const HotZone &shapeNamed(const std::string &name)
{
    if (name == "square") return square;
    if (name == "diamond") return diamond;
    if (name == "triangle") return triangle;
    return stepped;
}

} // namespace

// On the square, points on the right edge x = 100 count inside, while points on the left edge, the
// top and bottom edges and the corners count outside. The diamond cases put rays straight through
// vertices.
TEST(Geometry, InsideTestFollowsTheVertexRules)
{
    const InsideCase cases[] = {
        {"square", {50, 50}, true},    {"square", {99.5f, 50}, true},
        {"square", {150, 50}, false},  {"square", {-5, 50}, false},
        {"square", {100, 50}, true},   {"square", {0, 50}, false},
        {"square", {50, 0}, false},    {"square", {50, 100}, false},
        {"square", {0, 0}, false},     {"square", {100, 100}, false},
        {"diamond", {50, 100}, true},  {"diamond", {100, 100}, true},
        {"diamond", {150, 100}, true}, {"diamond", {210, 100}, false},
        {"diamond", {0, 100}, false},  {"diamond", {100, 50}, true},
        {"triangle", {10, 50}, true},  {"triangle", {60, 50}, true},
        {"triangle", {100, 50}, true}, {"triangle", {101, 50}, false},
        {"stepped", {125, 75}, true},  {"stepped", {125, 25}, false},
        {"stepped", {10, 50}, false},  {"stepped", {50, 50}, false},
    };
    for (const InsideCase &c : cases) {
        const HotZone &z = shapeNamed(c.shape);
        // The count passed leaves out the closing point, which duplicates vertex 0.
        EXPECT_EQ(IsPointInZone(c.point, z, int16_t(z.PointCount - 1)), c.inside)
            << c.shape << " (" << c.point.X << ", " << c.point.Y << ")";
    }
}

TEST(Geometry, VertexCountBelowThreeOrBeyondTheArray)
{
    for (int16_t n : {int16_t(-1), int16_t(0), int16_t(1), int16_t(2)})
        EXPECT_FALSE(IsPointInZone({50, 50}, square, n)) << n;

    // A count larger than the points array is clamped, never read past it: the unused tail is
    // (0, 0), the first vertex, so the outline is still the square.
    EXPECT_TRUE(IsPointInZone({50, 50}, square, 32000));
    EXPECT_FALSE(IsPointInZone({150, 50}, square, 32000));
    // Indices far past the points array are expected to give 0.
    EXPECT_EQ(MCad::ClassifyEdge(square, {50, 50}, 0, 101, 102, 103), 0);
}

TEST(Geometry, SegmentIntersectionAndNearPoint)
{
    // Starting from (-1, -1) shows whether a call wrote the result.
    ZonePoint r{-1, -1};
    EXPECT_TRUE(MCad::IntersectSegments({{0, 0}, {10, 10}}, {{0, 10}, {10, 0}}, r));
    EXPECT_EQ(r, (ZonePoint{5, 5}));
    // Segments that only share an endpoint count as intersecting and report that shared point.
    EXPECT_TRUE(MCad::IntersectSegments({{0, 0}, {10, 0}}, {{10, 0}, {20, 5}}, r));
    EXPECT_EQ(r, (ZonePoint{10, 0}));

    // Reset so the three misses below can be checked for leaving r unchanged.
    r = {-1, -1};
    EXPECT_FALSE(MCad::IntersectSegments({{0, 0}, {10, 0}}, {{0, 5}, {10, 5}}, r));   // parallel
    EXPECT_FALSE(MCad::IntersectSegments({{0, 0}, {10, 0}}, {{11, -5}, {11, 5}}, r)); // apart
    EXPECT_FALSE(MCad::IntersectSegments({{0, 0}, {0, 0}}, {{0, 0}, {0, 0}}, r));     // degenerate
    EXPECT_EQ(r, (ZonePoint{-1, -1})) << "a miss leaves the result untouched";

    // Nearness goes by squared distance: 3² + 0² = 9 is near, 3² + 1² = 10 is not.
    EXPECT_TRUE(MCad::IsNearPoint({0, 0}, {3, 0}));
    EXPECT_FALSE(MCad::IsNearPoint({0, 0}, {3, 1})); // exactly 10 is not near
    EXPECT_TRUE(MCad::IsNearPoint({5, 5}, {5, 5}));
}

// An independent even-odd test (half-open crossing rule), in exact integer arithmetic on
// coordinates scaled to eighths.
namespace {

// 64-bit fields keep the cross products exact. The largest scaled range is 2000, so products stay
// near 4e6.
struct IPt
{
    int64_t x, y;
};

// An edge counts only when exactly one endpoint has y > p.y, so a vertex at p.y is treated as
// below the ray. j starts at n - 1, which closes the last vertex back to the first.
bool evenOddInside(const std::vector<IPt> &v, IPt p)
{
    bool inside = false;
    const size_t n = v.size();
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const IPt a = v[j], b = v[i];
        if ((a.y > p.y) != (b.y > p.y)) {
            // x of the crossing compared with p.x, without division.
            const int64_t lhs = (p.x - a.x) * (b.y - a.y);
            const int64_t rhs = (b.x - a.x) * (p.y - a.y);
            if ((b.y - a.y) > 0 ? lhs < rhs : lhs > rhs) inside = !inside;
        }
    }
    return inside;
}

// A point is on an edge when its cross product with the edge is zero and it lies within the edge's
// bounding box. Such points are skipped because the two tests may disagree there.
bool onEdge(const std::vector<IPt> &v, IPt p)
{
    const size_t n = v.size();
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const IPt a = v[j], b = v[i];
        const int64_t cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        if (cross == 0 && std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) &&
            std::min(a.y, b.y) <= p.y && p.y <= std::max(a.y, b.y))
            return true;
    }
    return false;
}

// The ray rule counts nothing for an edge lying along the ray's line (by design), so such rays
// are left out of the comparison.
bool rayAlongHorizontalEdge(const std::vector<IPt> &v, IPt p)
{
    const size_t n = v.size();
    for (size_t i = 0, j = n - 1; i < n; j = i++)
        if (v[j].y == p.y && v[i].y == p.y) return true;
    return false;
}

} // namespace

// The scales 1, 4 and 8 are powers of two, so dividing the integer coordinates by them gives exact
// floats, and both tests see the same outline.
TEST(Geometry, AgreesWithEvenOddOnRandomOutlines)
{
    // A fixed seed makes any failure reproducible from the kind name and polygon index in the
    // message.
    std::mt19937 rng(20240611);
    struct Kind
    {
        const char *name;
        int scale; // coordinates are multiples of 1/scale
        int range; // in drawing units
        bool starShaped;
    };
    const Kind kinds[] = {
        {"integer simple", 1, 60, true},    {"integer self-intersecting", 1, 60, false},
        {"fractional simple", 4, 40, true}, {"fractional self-intersecting", 8, 30, false},
        {"wide integer", 1, 2000, false},
    };
    long compared = 0, vertexRays = 0;
    for (const Kind &kind : kinds) {
        for (int poly = 0; poly < 300; ++poly) {
            // Up to 40 vertices, plus the closing copy, are written into Points.
            const int n = std::uniform_int_distribution<int>(3, 40)(rng);
            std::vector<IPt> v;
            std::uniform_int_distribution<int64_t> coord(0, int64_t(kind.range) * kind.scale);
            if (kind.starShaped) {
                // Simple polygon: random points sorted by angle around a centre.
                const double cx = kind.range * kind.scale / 2.0;
                std::vector<std::pair<double, IPt>> pts;
                for (int i = 0; i < n; ++i) {
                    IPt q{coord(rng), coord(rng)};
                    pts.push_back({std::atan2(double(q.y) - cx, double(q.x) - cx), q});
                }
                // Sorting by angle about the centre gives a star-shaped outline. The kinds that
                // skip this step get random, generally self-crossing outlines.
                std::sort(pts.begin(), pts.end(),
                          [](auto &a, auto &b) { return a.first < b.first; });
                for (auto &pp : pts)
                    v.push_back(pp.second);
            } else {
                for (int i = 0; i < n; ++i)
                    v.push_back({coord(rng), coord(rng)});
            }
            HotZone z;
            for (int i = 0; i < n; ++i)
                z.Points[i] = {float(double(v[i].x) / kind.scale),
                               float(double(v[i].y) / kind.scale)};
            // The closing copy sits at index n and PointCount is n + 1, yet n is what gets passed
            // as the vertex count, as in the first test.
            z.Points[n] = z.Points[0];
            z.PointCount = int16_t(n + 1);

            for (int k = 0; k < 60; ++k) {
                IPt p;
                // Every third point takes a vertex's y, so its ray passes through that vertex.
                if (k % 3 == 0) {
                    // Rays through a vertex exercise the vertex cases.
                    p = {coord(rng), v[size_t(k) % v.size()].y};
                } else {
                    p = {coord(rng), coord(rng)};
                }
                if (onEdge(v, p) || rayAlongHorizontalEdge(v, p)) continue;
                const ZonePoint fp{float(double(p.x) / kind.scale),
                                   float(double(p.y) / kind.scale)};
                ++compared;
                if (k % 3 == 0) ++vertexRays;
                // ASSERT stops at the first disagreement, so the message names the failing polygon
                // and point.
                ASSERT_EQ(IsPointInZone(fp, z, int16_t(n)), evenOddInside(v, p))
                    << kind.name << " polygon " << poly << " point (" << fp.X << ", " << fp.Y
                    << ")";
            }
        }
    }
    // Of the 5 × 300 × 60 = 90000 tries, 30000 are vertex rays. These floors ensure the skips did
    // not remove most of the samples.
    EXPECT_GT(vertexRays, 1000);
    EXPECT_GT(compared, 50000);
}
