// Point-in-zone test for the hover display: a horizontal ray from the point to the right, counted
// crossings with vertex cases. Every named value is a 32-bit float; each formula is computed in
// double and rounded once when stored, so results match across machines. Allocation-free.
#pragma once

#include "control/core/Zones.h"

#include <cstdint>

namespace kx::MCad {

struct Segment
{
    ZonePoint P1, P2;
};

// True when `p` lies inside the closed outline Points[0..N-1] (N clamped to the array). N < 3
// gives false.
bool IsPointInZone(const ZonePoint &p, const HotZone &zone, int16_t N);

// Case 0..5 of the edge cur -> next for the ray from `p` (see IsPointInZone). Indices outside the
// points array give 0.
int ClassifyEdge(const HotZone &zone, const ZonePoint &p, int32_t prev, int32_t cur, int32_t next,
                 int32_t after);

// True when the segments meet (end points included); R then holds the meeting point, otherwise
// R is left unchanged.
bool IntersectSegments(const Segment &P, const Segment &Q, ZonePoint &R);

// Squared distance below 10 drawing units.
bool IsNearPoint(const ZonePoint &p, const ZonePoint &q);

} // namespace kx::MCad
