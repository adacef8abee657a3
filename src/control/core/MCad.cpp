/*
 * Decides whether a point lies inside a zone outline by casting a horizontal ray to its right and
 * counting the crossings. IsPointInZone walks the edges in order. It lets ClassifyEdge sort out
 * edges that touch the ray's line at a vertex, and asks IntersectSegments about the others; an odd
 * count means inside. IsNearPoint is a separate squared-distance test.
 */
#include "control/core/MCad.h"

#include "util/MUtil.h"

#include <algorithm>

namespace kx::MCad {

namespace {

constexpr int32_t PointSlots = int32_t(std::tuple_size_v<decltype(HotZone::Points)>);

bool inTable(int32_t i)
{
    return i >= 0 && i < PointSlots;
}

} // namespace

bool IntersectSegments(const Segment &P, const Segment &Q, ZonePoint &R)
{
    // Named values are floats; each formula runs in double and is rounded once when stored.
    const float qdx = float(double(Q.P2.X) - double(Q.P1.X));
    const float pdy = float(double(P.P2.Y) - double(P.P1.Y));
    const float qdy = float(double(Q.P2.Y) - double(Q.P1.Y));
    const float pdx = float(double(P.P2.X) - double(P.P1.X));
    // A zero cross product means parallel segments, collinear overlaps included, and these are
    // reported as not meeting.
    const float den = float(double(qdx) * pdy - double(qdy) * pdx);
    if (den == 0.0f) return false;
    const float ry = float(double(Q.P1.Y) - double(P.P1.Y));
    const float rx = float(double(Q.P1.X) - double(P.P1.X));
    const float inv = float(1.0 / double(den));
    // t and u are positions along P and Q. For example, P (0,0)-(2,0) and Q (1,-1)-(1,1) give den
    // -4, t 0.5 and u 0.5, so R is (1,0).
    const float t = float((double(qdx) * ry - double(qdy) * rx) * inv);
    const float u = float((double(pdx) * ry - double(pdy) * rx) * inv);
    if (t < 0.0f || t > 1.0f || u < 0.0f || u > 1.0f) return false;
    R.X = float(double(P.P1.X) + double(pdx) * t);
    R.Y = float(double(P.P1.Y) + double(pdy) * t);
    return true;
}

int ClassifyEdge(const HotZone &zone, const ZonePoint &p, int32_t prev, int32_t cur, int32_t next,
                 int32_t after)
{
    if (!inTable(prev) || !inTable(cur) || !inTable(next) || !inTable(after)) return 0;
    const auto &V = zone.Points;
    const float x = p.X, y = p.Y;
    if (V[cur].Y < y && V[next].Y < y) return 0;
    if (V[cur].Y > y && V[next].Y > y) return 0;
    if (V[cur].X < x && V[next].X < x) return 0;
    // A vertex on the ray's line counts once only when the outline passes through it, with its
    // neighbours on opposite sides; kinds 4 and 2 count it when it lies right of the point, kinds
    // 3 and 5 never do.
    if (V[next].Y == y) {
        // The edge ends on the ray's line (possibly lying along it).
        const bool crosses = (V[cur].Y < y && V[after].Y > y) || (V[cur].Y > y && V[after].Y < y);
        if (!crosses) return 5;
        return V[next].X < x ? 3 : 4;
    }
    if (V[cur].Y == y) {
        const bool crosses = (V[prev].Y < y && V[next].Y > y) || (V[prev].Y > y && V[next].Y < y);
        if (!crosses) return 3;
        return V[cur].X < x ? 3 : 2;
    }
    return 1;
}

bool IsPointInZone(const ZonePoint &p, const HotZone &zone, int16_t N16)
{
    const int32_t N = std::min<int32_t>(N16, PointSlots);
    if (N < 3) return false;
    const auto &V = zone.Points;

    // Rightmost vertex; the test ray runs 1000 units beyond it. m starts at 0, so a vertex with
    // a negative X never wins; a later vertex wins a tie.
    double m = 0;
    int32_t c = 0;
    for (int32_t i = 0; i < N; ++i) {
        if (double(V[i].X) >= m) {
            m = MUtil::RoundHalfEven(double(V[i].X));
            c = i;
        }
    }
    const float E = float(MUtil::RoundHalfEven(double(V[c].X) + 1000.0));
    const Segment ray{p, ZonePoint{E, p.Y}};

    int32_t prev = N - 1, cur = 0, next = 1;
    int count = 0;
    for (;;) {
        const int32_t after = next == N - 1 ? 0 : next + 1;
        const int kind = ClassifyEdge(zone, p, prev, cur, next, after);
        switch (kind) {
        case 0:
        case 1: {
            ZonePoint r;
            if (IntersectSegments(ray, Segment{V[cur], V[next]}, r)) ++count;
            break;
        }
        case 2:
            ++count;
            break;
        case 4:
            // The closing edge ends at vertex 0, which the first edge already counted.
            if (cur != N - 1) ++count;
            break;
        default:
            break;
        }
        // Kind 4 already counted the vertex at next, so the edge leaving that vertex is skipped.
        if (kind == 4) {
            prev = next;
            if (next == N - 1 || cur == N - 1) break;
            cur = after;
            next = after == N - 1 ? 0 : after + 1;
        } else {
            prev = cur;
            if (cur == N - 1) break;
            cur = next;
            next = after;
        }
    }
    // For the square (0,0),(10,0),(10,10),(0,10) and the point (5,5), only edge 1 meets the ray,
    // so the count is 1 and the point is inside.
    return (count % 2) == 1;
}

bool IsNearPoint(const ZonePoint &p, const ZonePoint &q)
{
    const double dx = double(p.X) - double(q.X);
    const double dy = double(p.Y) - double(q.Y);
    // Comparing squares puts the threshold near 3.16 units: points (3,0) apart give 9 and are
    // near, while (3,1) apart give 10 and are not.
    const float d = float(dx * dx + dy * dy);
    return d < 10.0f;
}

} // namespace kx::MCad
