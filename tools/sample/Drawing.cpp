/*
 * Builds, lays out and draws exploded-view assembly sheets of small machines from a random seed.
 * Design::make asks a Builder to list one machine family's parts along a common axis and numbers
 * the part slots. It then projects each part's outline through an axonometric View and sorts the
 * parts far to near. Finally it fits the whole drawing into the sheet with one transform. render
 * and renderSvg both go through paint, which draws the frame, the title block, the centre lines,
 * the shaded parts and the numbered balloons. zones turns the same silhouettes into simplified
 * pixel outlines, one per part, tagged with their slot.
 */
#include "Drawing.h"

#include "Random.h"

#include <QBuffer>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPathStroker>
#include <QRadialGradient>
#include <QRegularExpression>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sample {

namespace {

using Part = Design::Part;
// Angles below are built from this in radians; the view's yaw and pitch are given in degrees and
// converted.
constexpr double Pi = std::numbers::pi;
// How far along the sheet a circle across the axis reaches, per unit of radius, measured along
// the axis: parts are spaced by it so that a big part does not hide the next small one.
constexpr double Reach = 0.5;

// An axonometric view: the explosion axis, the "down" direction and the depth direction of the
// machine each map to a vector on the sheet, and each to a share of nearness to the viewer.
struct View
{
    // The three sheet vectors are the images of the model's u, y and z unit vectors, so any model
    // point maps linearly onto the sheet.
    QPointF a;                     // along the explosion axis
    QPointF n;                     // across it, roughly down the sheet
    QPointF e;                     // across it, into the depth
    // A point's nearness is its dot product with (cu, cy, cz); larger means closer to the viewer.
    double cu = 0, cy = 0, cz = 0; // nearness of one unit along u, y, z

    // roll turns the three sheet vectors together, so the whole drawing tilts on the sheet without
    // changing its shading or depth order.
    static View make(double roll)
    {
        // Turn the machine so circles across the axis show as ellipses about 0.42 as high as
        // wide, look at it slightly from above, then tilt the whole view on the sheet.
        const double yaw = 26 * Pi / 180, pitch = -15 * Pi / 180;
        const QTransform r = QTransform().rotateRadians(roll);
        View v;
        // Each vector is the projection of a rotated unit axis, keeping the sheet's first two
        // components. The nearness factors below are the third component of the same rotation.
        v.a = r.map(QPointF(std::cos(yaw), std::sin(yaw) * std::sin(pitch)));
        v.n = r.map(QPointF(0, std::cos(pitch)));
        v.e = r.map(QPointF(std::sin(yaw), -std::cos(yaw) * std::sin(pitch)));
        v.cu = -std::sin(yaw) * std::cos(pitch);
        v.cy = std::sin(pitch);
        v.cz = std::cos(yaw) * std::cos(pitch);
        return v;
    }
    // Maps a point given in a part's local frame to the sheet; (oy, oz) shift the part off the
    // main axis, as for each bolt in a ring.
    QPointF at(const Part &p, double u, double y, double z) const
    {
        // u is absolute along the axis, while y and z are relative to the part's own offset.
        return a * u + n * (p.oy + y) + e * (p.oz + z);
    }
    // Angle round the axis of the surface line that faces the viewer most.
    double facing() const { return std::atan2(cz, cy); }
    // A surface line at angle `angle` faces the viewer when its outward normal (0, cos, sin) has a
    // positive nearness component. The half-circle centred on facing() passes this test.
    bool visible(double angle) const { return cy * std::cos(angle) + cz * std::sin(angle) > 0; }
    // Takes the part's mid-length along the axis and its offset, so ring members at different
    // depths sort apart.
    double nearness(const Part &p) const { return cu * (p.u0 + p.u1) / 2 + cy * p.oy + cz * p.oz; }
};

// Shoelace sum over the closing edge too. For (0,0),(1,0),(1,1),(0,1) it gives +1, and the reverse
// order gives -1; fewer than three points give 0.
double signedArea(const QPolygonF &poly)
{
    double s = 0;
    for (int i = 0, n = int(poly.size()); i < n; ++i) {
        const QPointF &p = poly[i];
        const QPointF &q = poly[(i + 1) % n];
        s += p.x() * q.y() - q.x() * p.y();
    }
    return s / 2;
}

// Monotone-chain hull: it builds the lower chain left to right, then the upper chain back. A cross
// product ≤ 0 pops the last point, so collinear points are dropped.
QPolygonF convexHull(std::vector<QPointF> pts)
{
    std::sort(pts.begin(), pts.end(), [](const QPointF &l, const QPointF &r) {
        return l.x() < r.x() || (l.x() == r.x() && l.y() < r.y());
    });
    // With 0, 1 or 2 points there is no area to wrap, so the sorted points are returned as they
    // are.
    if (pts.size() < 3) return QPolygonF(QList<QPointF>(pts.begin(), pts.end()));
    auto cross = [](const QPointF &o, const QPointF &a, const QPointF &b) {
        return (a.x() - o.x()) * (b.y() - o.y()) - (a.y() - o.y()) * (b.x() - o.x());
    };
    // Each chain holds at most all points, so twice the count bounds the working buffer.
    std::vector<QPointF> h(2 * pts.size());
    size_t k = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        while (k >= 2 && cross(h[k - 2], h[k - 1], pts[i]) <= 0)
            --k;
        h[k++] = pts[i];
    }
    // t fixes the lower chain: the upper pass may pop only points it added itself.
    for (size_t i = pts.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(h[k - 2], h[k - 1], pts[i - 1]) <= 0)
            --k;
        h[k++] = pts[i - 1];
    }
    // The last point pushed repeats the first, so it is cut off to leave an open ring.
    h.resize(k - 1);
    return QPolygonF(QList<QPointF>(h.begin(), h.end()));
}

// A ring of `steps` points at radius r round the axis at position u, projected to the sheet as an
// ellipse. Silhouettes pass 48 steps, while painting uses the finer default.
QPolygonF ellipse(const View &v, const Part &p, double u, double r, int steps = 96)
{
    QPolygonF poly;
    poly.reserve(steps);
    for (int i = 0; i < steps; ++i) {
        const double f = 2 * Pi * i / steps;
        poly << v.at(p, u, r * std::cos(f), r * std::sin(f));
    }
    return poly;
}

// The corners lie at every 60° starting at angle 0, which hexPrism relies on when it matches
// corner i with angle π/3·i.
QPolygonF hexagon(const View &v, const Part &p, double u, double r)
{
    QPolygonF poly;
    for (int i = 0; i < 6; ++i) {
        const double f = Pi / 3 * i;
        poly << v.at(p, u, r * std::cos(f), r * std::sin(f));
    }
    return poly;
}

// Rim of a gear (narrow teeth) or an impeller (few broad blades).
QPolygonF toothed(const View &v, const Part &p, double u, double tip, double root, int teeth,
                  bool blades)
{
    // Each tooth takes four points at fixed fractions of its pitch: root, tip, tip, root. For a
    // gear the tip runs from 0.22 to 0.48 of the pitch; for blades it runs from 0.12 to 0.62.
    // Example: with 22 teeth the pitch is 2π/22, so a gear tip spans about 0.063 to 0.137 rad past
    // each tooth's base.
    QPolygonF poly;
    for (int t = 0; t < teeth; ++t) {
        const double base = 2 * Pi * t / teeth;
        const double step = 2 * Pi / teeth;
        const double f[4] = {0.0, blades ? 0.12 : 0.22, blades ? 0.62 : 0.48, blades ? 0.78 : 0.7};
        const double r[4] = {root, tip, tip, root};
        for (int i = 0; i < 4; ++i) {
            const double g = base + f[i] * step;
            poly << v.at(p, u, r[i] * std::cos(g), r[i] * std::sin(g));
        }
    }
    return poly;
}

// The hull of two end outlines of the same shape is the outline of the convex solid between them,
// such as a cylinder seen from the side.
QPolygonF hullOf(const QPolygonF &a, const QPolygonF &b)
{
    std::vector<QPointF> pts(a.begin(), a.end());
    pts.insert(pts.end(), b.begin(), b.end());
    return convexHull(std::move(pts));
}

// Turns every subpath the same way, so that under the winding fill rule overlapping pieces add up
// into a union. A reversed piece would cancel to zero winding and cut a hole.
void addCcw(QPainterPath &path, QPolygonF poly)
{
    if (signedArea(poly) < 0) std::reverse(poly.begin(), poly.end());
    path.addPolygon(poly);
    path.closeSubpath();
}

// Area swept by a (possibly concave) outline moved along `d`.
void addSweep(QPainterPath &path, const QPolygonF &poly, QPointF d)
{
    // A convex hull would fill the gaps between a concave outline's teeth. The union of both end
    // outlines and every edge's swept quadrilateral keeps those gaps instead.
    addCcw(path, poly);
    addCcw(path, poly.translated(d));
    for (int i = 0, n = int(poly.size()); i < n; ++i) {
        const QPointF &p = poly[i];
        const QPointF &q = poly[(i + 1) % n];
        addCcw(path, QPolygonF({p, q, q + d, p + d}));
    }
}

// A cylinder's outline is the hull of its two end ellipses; 48 steps are enough for an outline
// that is later simplified.
void addCylinder(QPainterPath &path, const View &v, const Part &p, double u0, double u1, double r)
{
    addCcw(path, hullOf(ellipse(v, p, u0, r, 48), ellipse(v, p, u1, r, 48)));
}

// Gives each part's outer contour in model units as one merged path. paint draws it as the final
// outline, the balloon mask covers it, and zones maps it to pixels.
QPainterPath silhouetteOf(const View &v, const Part &p)
{
    QPainterPath path;
    // Winding fill together with addCcw makes the pieces a union before simplified() merges them.
    path.setFillRule(Qt::WindingFill);
    switch (p.kind) {
    case PartKind::Housing:
        // A housing is a flange of radius aux, auxLen long at the near end, followed by the main
        // body of radius r.
        addCylinder(path, v, p, p.u0, p.u0 + p.auxLen, p.aux);
        addCylinder(path, v, p, p.u0 + p.auxLen, p.u1, p.r);
        break;
    case PartKind::Cover:
    case PartKind::Impeller:
        // Covers and impellers share a near hub of radius aux and length auxLen.
        addCylinder(path, v, p, p.u0, p.u0 + p.auxLen, p.aux);
        if (p.kind == PartKind::Cover)
            addCylinder(path, v, p, p.u0 + p.auxLen, p.u1, p.r);
        else
            addSweep(path, toothed(v, p, p.u0 + p.auxLen, p.r, p.r * 0.55, p.teeth, true),
                     v.a * (p.u1 - p.u0 - p.auxLen));
        break;
    case PartKind::Shaft:
        // A shaft has stubs of radius aux at both ends, each auxLen long, around a body of radius
        // r.
        addCylinder(path, v, p, p.u0, p.u0 + p.auxLen, p.aux);
        addCylinder(path, v, p, p.u0 + p.auxLen, p.u1 - p.auxLen, p.r);
        addCylinder(path, v, p, p.u1 - p.auxLen, p.u1, p.aux);
        break;
    case PartKind::Rotor:
        // A rotor's stub reaches auxLen beyond both ends of its core, which is why the motor
        // family leaves extra gaps around it.
        addCylinder(path, v, p, p.u0 - p.auxLen, p.u1 + p.auxLen, p.aux);
        addCylinder(path, v, p, p.u0, p.u1, p.r);
        break;
    case PartKind::Gear:
        // The silhouette's tooth root sits at 0.91 of r, the same depth that paint gives the
        // gear's front face.
        addSweep(path, toothed(v, p, p.u0, p.r, p.r - p.r * 0.09, p.teeth, false),
                 v.a * (p.u1 - p.u0));
        break;
    case PartKind::Bolt:
        addCcw(path, hullOf(hexagon(v, p, p.u0, p.r), hexagon(v, p, p.u0 + p.auxLen, p.r)));
        addCylinder(path, v, p, p.u0 + p.auxLen, p.u1, p.aux);
        break;
    case PartKind::Nut:
        addCcw(path, hullOf(hexagon(v, p, p.u0, p.r), hexagon(v, p, p.u1, p.r)));
        break;
    default: // bearings, washers, seals, spacers, springs: plain cylinders
        addCylinder(path, v, p, p.u0, p.u1, p.r);
        break;
    }
    // simplified() merges the overlapping pieces into one outline without self-overlap.
    return path.simplified();
}

// ------------------------------------------------------------------------------------------
// Machines of each family, listed from the viewer's side to the far end.

struct Builder
{
    // Shared with Design::make, which draws the view angle from the same sequence before building.
    // The order of draws therefore decides the whole design for a given seed.
    Random &rnd;
    std::vector<Slot> &slots;
    std::vector<Part> parts;
    // Running position along the axis; it grows as parts are added, so parts listed earlier are
    // nearer the viewer.
    double u = 0;
    double lastR = 0;      // radius of the previous part on the main axis
    double flange = 0;     // radius of the flange the bolts go into
    double boltCircle = 0; // radius of the bolt circle

    // Each call opens a new slot, that is a new balloon number. Parts passed the same index share
    // one number and count as several instances of it.
    int slot(PartKind kind)
    {
        slots.push_back({kind, 0, 0});
        return int(slots.size()) - 1;
    }
    // Returns a reference into `parts`, so a caller may change the part only until the next part
    // is added and the vector may reallocate.
    Part &add(PartKind kind, int slotIndex, double len, double r)
    {
        // Far enough from the previous part that neither hides the other on the sheet.
        u += Reach * (lastR + r) + rnd.real(8, 16);
        // Offsets oy and oz are left as the Part's defaults, which the drawing code treats as
        // being on the main axis.
        Part p;
        p.kind = kind;
        p.slot = slotIndex;
        p.u0 = u;
        p.u1 = u + len;
        p.r = r;
        parts.push_back(p);
        u += len;
        lastR = r;
        return parts.back();
    }
    // A part with its own fresh slot, for parts that appear once.
    Part &add(PartKind kind, double len, double r) { return add(kind, slot(kind), len, r); }

    // A ring of identical parts on the bolt circle (bolts, their washers, nuts).
    void ring(PartKind kind, int count, double len, double r, double aux, double auxLen)
    {
        const int s = slot(kind);
        // Four bolts start at 45° so they sit on the diagonals; other counts start at 90°.
        const double start = count == 4 ? Pi / 4 : Pi / 2;
        // The gap uses only 0.6 of the previous radius, so the ring stays close to the part it
        // fastens.
        u += Reach * lastR * 0.6 + rnd.real(6, 12);
        for (int i = 0; i < count; ++i) {
            Part p;
            p.kind = kind;
            p.slot = s;
            p.u0 = u;
            p.u1 = u + len;
            p.r = r;
            p.aux = aux;
            p.auxLen = auxLen;
            // Only washers get a bore, 0.55 of their radius; bolts in the ring have none.
            p.bore = kind == PartKind::Washer ? r * 0.55 : 0;
            const double f = start + 2 * Pi * i / count;
            p.oy = boltCircle * std::cos(f);
            p.oz = boltCircle * std::sin(f);
            parts.push_back(p);
        }
        u += len;
        // Ring parts sit off the axis, so the next part's spacing depends only on its own radius.
        lastR = 0;
    }

    void bolts(int count)
    {
        // The bolt gets 6 extra units for its head: the head is 6 long with radius 7.5, and the
        // shank has radius 4.2.
        const double len = rnd.real(26, 40);
        ring(PartKind::Bolt, count, len + 6, 7.5, 4.2, 6);
        if (rnd.chance(0.7)) ring(PartKind::Washer, count, 2, 8.5, 0, 0);
    }
    Part &cover(double r, bool holes)
    {
        // The 8 added to the random length is the hub, whose length auxLen is set to 8 below.
        Part &c = add(PartKind::Cover, rnd.real(9, 13) + 8, r);
        c.aux = r * rnd.real(0.38, 0.5);
        c.auxLen = 8;
        c.bore = c.aux * 0.55;
        // paint draws bolt holes on the flange only when this flag is non-zero.
        c.teeth = holes ? 1 : 0; // marks bolt holes on the flange
        c.r = r;
        return c;
    }
    Part &housing(double r, double len)
    {
        // Added with the flange radius so the gap before it clears the flange. r is then reset to
        // the body radius, and lastR follows it.
        Part &h = add(PartKind::Housing, len, flange);
        h.r = r;
        h.aux = flange;
        h.auxLen = 12;
        h.bore = r * 0.5;
        // teeth works here as a style flag: 1 gives a plain body and 2 gives cooling fins, as the
        // motor family sets.
        h.teeth = 1;
        lastR = r;
        return h;
    }
    // Callers pass a shared slot so both bearings of a machine carry one balloon number.
    Part &bearing(int s, double r) { return add(PartKind::Bearing, s, r * 0.45, r); }
    Part &gear(double r)
    {
        Part &g = add(PartKind::Gear, rnd.real(15, 22), r);
        g.teeth = rnd.range(22, 34);
        g.aux = r * 0.42;
        g.bore = r * 0.2;
        return g;
    }
    Part &shaft(double r, double len)
    {
        Part &s = add(PartKind::Shaft, len, r);
        s.aux = r * 0.78;
        s.auxLen = len * 0.16;
        return s;
    }
    Part &simple(PartKind kind, double len, double r, double bore)
    {
        Part &p = add(kind, len, r);
        p.bore = bore;
        return p;
    }
    Part &spring(double r, double len)
    {
        Part &p = add(PartKind::Spring, len, r);
        // teeth counts the spring's turns, and aux is the wire radius that paint insets the helix
        // by.
        p.teeth = rnd.range(6, 9);
        p.aux = r * 0.12; // wire radius
        return p;
    }
    Part &nut(double r)
    {
        Part &p = add(PartKind::Nut, r * 0.8, r);
        p.bore = r * 0.5;
        return p;
    }
};

// Lists one machine from the viewer's side to the far end. Call order is placement order, because
// every add advances b.u.
void buildFamily(Builder &b, int family)
{
    Random &rnd = b.rnd;
    // Example: body 60 gives a flange of 74.4 and a bolt circle of about 61.0, so the bolts sit
    // inside the flange rim.
    const double body = rnd.real(52, 70);
    b.flange = body * 1.24;
    b.boltCircle = b.flange * 0.82;
    // A negative family leaves a negative remainder, which falls through to the default case.
    switch (family % 6) {
    case 0: { // gear unit
        b.bolts(4);
        b.cover(b.flange, true);
        b.simple(PartKind::Seal, 6, 19, 11);
        // One slot taken before both bearings, so they share a balloon number.
        const int brg = b.slot(PartKind::Bearing);
        b.bearing(brg, 27);
        b.simple(PartKind::Spacer, 12, 16, 11);
        b.gear(body * 0.78);
        b.shaft(11, rnd.real(130, 170));
        b.bearing(brg, 27);
        b.housing(body, rnd.real(95, 125));
        break;
    }
    case 1: { // pump
        b.nut(12);
        b.simple(PartKind::Washer, 3, 13, 7);
        Part &imp = b.add(PartKind::Impeller, rnd.real(24, 30), body * 0.8);
        imp.teeth = rnd.range(6, 8);
        imp.aux = 17;
        imp.auxLen = 9;
        imp.bore = 7;
        b.simple(PartKind::Seal, 5, b.flange * 0.92, b.flange * 0.84);
        b.spring(15, rnd.real(34, 44));
        b.simple(PartKind::Seal, 7, 20, 11);
        b.bearing(b.slot(PartKind::Bearing), 25);
        b.shaft(10, rnd.real(120, 150));
        b.bolts(6);
        b.housing(body, rnd.real(80, 100));
        break;
    }
    case 2: { // electric motor
        b.bolts(4);
        b.cover(b.flange, true);
        const int brg = b.slot(PartKind::Bearing);
        b.bearing(brg, 22);
        // Both 28-unit gaps match the rotor's auxLen: its stubs reach 28 beyond u0 and u1, and add
        // does not count them.
        b.u += 28;
        Part &rot = b.add(PartKind::Rotor, rnd.real(80, 100), body * 0.62);
        rot.aux = 10;
        rot.auxLen = 28;
        b.u += 28;
        b.bearing(brg, 22);
        Part &h = b.housing(body, rnd.real(110, 140));
        // Set after housing() returns and before the next add, while the reference is still valid.
        h.teeth = 2; // cooling fins
        Part &fan = b.add(PartKind::Impeller, 16, body * 0.85);
        fan.teeth = 9;
        fan.aux = 14;
        fan.auxLen = 8;
        fan.bore = 6;
        b.nut(10);
        break;
    }
    case 3: { // drive line
        b.nut(13);
        b.simple(PartKind::Washer, 3, 15, 8);
        b.gear(body * 0.7);
        b.simple(PartKind::Spacer, 14, 17, 12);
        const int brg = b.slot(PartKind::Bearing);
        b.bearing(brg, 28);
        b.shaft(12, rnd.real(150, 180));
        b.bearing(brg, 28);
        b.spring(20, 30);
        b.bolts(4);
        b.housing(body, rnd.real(90, 110));
        break;
    }
    case 4: { // hydraulic cylinder
        b.nut(12);
        b.simple(PartKind::Washer, 3, 14, 8);
        b.cover(b.flange, true);
        b.simple(PartKind::Seal, 6, 16, 9);
        b.simple(PartKind::Spacer, 26, body * 0.9, 9);
        b.simple(PartKind::Seal, 6, body * 0.92, body * 0.8);
        b.shaft(9, rnd.real(170, 210));
        b.bolts(4);
        b.housing(body, rnd.real(130, 160));
        break;
    }
    default: { // valve
        b.bolts(4);
        b.cover(b.flange, true);
        b.spring(16, rnd.real(40, 52));
        b.simple(PartKind::Spacer, 18, 22, 6);
        b.simple(PartKind::Seal, 6, 24, 8);
        b.shaft(7, rnd.real(110, 140));
        b.housing(body, rnd.real(80, 100));
        break;
    }
    }
}

// ------------------------------------------------------------------------------------------
// Painting

struct Painter
{
    // The painter is shared with Design::paint, which has already set the fit transform, so all
    // coordinates here are model units.
    QPainter &g;
    const View &v;
    double px; // one pixel in model units, for cosmetic sizes
    QColor ink{20, 20, 20};

    // A cosmetic pen keeps the line width in device pixels whatever the scale of the fit
    // transform.
    QPen pen(double width) const
    {
        QPen p(ink, width);
        p.setCosmetic(true);
        p.setJoinStyle(Qt::RoundJoin);
        p.setCapStyle(Qt::RoundCap);
        return p;
    }
    // Light shading across the axis: a bright band near the top, darker towards the bottom.
    QBrush body(const Part &p, double u, double r, int dark = 0) const
    {
        // The gradient runs across the axis along the sheet's down direction, from the top of the
        // circle to its bottom, through the axis point.
        QLinearGradient lg(v.at(p, u, -r, 0), v.at(p, u, r, 0));
        // The brightest band stays clearly off white, so the sheet and the parts never merge.
        lg.setColorAt(0.0, QColor::fromRgb(222 - dark, 222 - dark, 222 - dark));
        // dark shifts every stop by the same amount; seals pass 40 to come out darker than metal
        // parts.
        lg.setColorAt(0.22, QColor::fromRgb(236 - dark, 236 - dark, 236 - dark));
        lg.setColorAt(0.65, QColor::fromRgb(208 - dark, 208 - dark, 208 - dark));
        lg.setColorAt(1.0, QColor::fromRgb(174 - dark, 174 - dark, 174 - dark));
        return lg;
    }
    void shape(const QPolygonF &poly, const QBrush &fill, double width)
    {
        g.setPen(pen(width));
        g.setBrush(fill);
        g.drawPolygon(poly);
    }
    // Same hull construction as the silhouette, with the finer ellipse and shading added.
    void cylinder(const Part &p, double u0, double u1, double r, int dark = 0)
    {
        shape(hullOf(ellipse(v, p, u0, r), ellipse(v, p, u1, r)), body(p, u0, r, dark), 1.6);
    }
    void face(const Part &p, double u, double r, int grey = 232)
    {
        shape(ellipse(v, p, u, r), QColor(grey, grey, grey), 1.4);
    }
    void hole(const Part &p, double u, double r)
    {
        shape(ellipse(v, p, u, r), QColor(150, 150, 150), 1.2);
    }
    // The half of a circle round the body that faces the viewer.
    void frontArc(const Part &p, double u, double r, double width = 0.9)
    {
        QPolygonF arc;
        for (int i = 0; i <= 48; ++i) {
            const double f = v.facing() - Pi / 2 + Pi * i / 48;
            arc << v.at(p, u, r * std::cos(f), r * std::sin(f));
        }
        g.setPen(pen(width));
        g.setBrush(Qt::NoBrush);
        g.drawPolyline(arc);
    }
    // Uses the same start angles as Builder::ring, so the holes line up with the bolts on the bolt
    // circle.
    void boltHoles(const Part &p, double u, double circle, int count)
    {
        for (int i = 0; i < count; ++i) {
            const double f = (count == 4 ? Pi / 4 : Pi / 2) + 2 * Pi * i / count;
            // A copy of the part, moved off its centre onto the hole circle, so v.at places the
            // hole there.
            Part h = p;
            h.oy += circle * std::cos(f);
            h.oz += circle * std::sin(f);
            hole(h, u, 4.8);
        }
    }
    void hexPrism(const Part &p, double u0, double u1, double r)
    {
        const QPolygonF front = hexagon(v, p, u0, r);
        const QPolygonF back = hexagon(v, p, u1, r);
        shape(hullOf(front, back), body(p, u0, r), 1.5);
        g.setPen(pen(1.0));
        // Draws the side edge of each corner that faces the viewer, plus any corner lying exactly
        // on the outline, where cos of the angle from facing() is about zero.
        for (int i = 0; i < 6; ++i)
            if (v.visible(Pi / 3 * i) || std::abs(std::cos(Pi / 3 * i - v.facing())) < 1e-6)
                g.drawLine(front[i], back[i]);
        shape(front, QColor(230, 230, 230), 1.4);
        g.setPen(pen(0.8));
        g.setBrush(Qt::NoBrush);
        g.drawPolygon(ellipse(v, p, u0, r * 0.86));
    }

    // Draws in each case the farther pieces first, so the nearer end faces cover them. holes is
    // the bolt count of the design.
    void paint(const Part &p, int holes)
    {
        switch (p.kind) {
        case PartKind::Housing: {
            cylinder(p, p.u0 + p.auxLen, p.u1, p.r);
            // Fins every 9 units along the body, starting 14 past the flange and stopping 8 short
            // of the far end.
            if (p.teeth == 2) // cooling fins
                for (double u = p.u0 + p.auxLen + 14; u < p.u1 - 8; u += 9)
                    frontArc(p, u, p.r);
            else
                frontArc(p, p.u1 - 10, p.r);
            cylinder(p, p.u0, p.u0 + p.auxLen, p.aux);
            face(p, p.u0, p.aux);
            face(p, p.u0, p.r * 0.72, 226);
            hole(p, p.u0, p.bore);
            // The flange's holes lie at 0.82 of its radius, the same share Builder uses for
            // boltCircle against flange.
            boltHoles(p, p.u0, p.aux * 0.82, holes);
            break;
        }
        case PartKind::Cover:
            cylinder(p, p.u0 + p.auxLen, p.u1, p.r);
            face(p, p.u0 + p.auxLen, p.r);
            frontArc(p, p.u0 + p.auxLen, p.r * 0.93, 0.7);
            if (p.teeth) boltHoles(p, p.u0 + p.auxLen, p.r * 0.82, holes);
            cylinder(p, p.u0, p.u0 + p.auxLen, p.aux);
            face(p, p.u0, p.aux);
            hole(p, p.u0, p.bore);
            break;
        case PartKind::Impeller: {
            const double u = p.u0 + p.auxLen;
            QPainterPath blades;
            blades.setFillRule(Qt::WindingFill);
            // Builds the same swept blades as silhouetteOf, but fills them with shading.
            addSweep(blades, toothed(v, p, u, p.r, p.r * 0.55, p.teeth, true), v.a * (p.u1 - u));
            g.setPen(pen(1.6));
            g.setBrush(body(p, u, p.r));
            g.drawPath(blades.simplified());
            // The near face of the blades is drawn over the sweep so it reads as the front.
            shape(toothed(v, p, u, p.r, p.r * 0.55, p.teeth, true), QColor(228, 228, 228), 1.4);
            face(p, u, p.r * 0.55, 224);
            cylinder(p, p.u0, u, p.aux);
            face(p, p.u0, p.aux);
            hole(p, p.u0, p.bore);
            break;
        }
        case PartKind::Shaft: {
            const double a = p.u0 + p.auxLen, b = p.u1 - p.auxLen;
            // The far stub is drawn first, then the body, the body's near face and the keyway, and
            // the near stub last so it covers them.
            cylinder(p, b, p.u1, p.aux);
            cylinder(p, a, b, p.r);
            face(p, a, p.r);
            // keyway on the visible side of the body
            const double mid = (a + b) / 2;
            QPainterPath slot;
            // The keyway sits 0.35 rad off the facing line, on the visible half, and runs 32 units
            // centred on the body.
            const double k = v.facing() + 0.35;
            slot.moveTo(v.at(p, mid - 16, p.r * std::cos(k), p.r * std::sin(k)));
            slot.lineTo(v.at(p, mid + 16, p.r * std::cos(k), p.r * std::sin(k)));
            QPainterPathStroker st;
            st.setWidth(p.r * 0.42);
            st.setCapStyle(Qt::RoundCap);
            g.setPen(pen(1.0));
            g.setBrush(QColor(196, 196, 196));
            g.drawPath(st.createStroke(slot));
            cylinder(p, p.u0, a, p.aux);
            face(p, p.u0, p.aux);
            break;
        }
        case PartKind::Rotor:
            cylinder(p, p.u1, p.u1 + p.auxLen, p.aux);
            cylinder(p, p.u0, p.u1, p.r);
            // Lamination lines every 5 units across the visible half of the core.
            for (double u = p.u0 + 5; u < p.u1 - 2; u += 5)
                frontArc(p, u, p.r, 0.6);
            face(p, p.u0, p.r);
            face(p, p.u0, p.r * 0.6, 228);
            cylinder(p, p.u0 - p.auxLen, p.u0, p.aux);
            face(p, p.u0 - p.auxLen, p.aux);
            break;
        case PartKind::Gear: {
            // Root at 0.91 of the tip radius, matching the silhouette.
            const QPolygonF front = toothed(v, p, p.u0, p.r, p.r * 0.91, p.teeth, false);
            QPainterPath sw;
            sw.setFillRule(Qt::WindingFill);
            addSweep(sw, front, v.a * (p.u1 - p.u0));
            g.setPen(pen(1.6));
            g.setBrush(body(p, p.u0, p.r));
            g.drawPath(sw.simplified());
            shape(front, QColor(230, 230, 230), 1.4);
            g.setPen(pen(0.8));
            g.setBrush(Qt::NoBrush);
            g.drawPolygon(ellipse(v, p, p.u0, p.r * 0.86));
            face(p, p.u0, p.aux, 226);
            hole(p, p.u0, p.bore);
            break;
        }
        case PartKind::Bearing: {
            cylinder(p, p.u0, p.u1, p.r);
            face(p, p.u0, p.r);
            face(p, p.u0, p.r * 0.84, 206);
            const int balls = 9;
            for (int i = 0; i < balls; ++i) {
                // The half-step offset keeps the balls off the 0° line; each is lit from slightly
                // above along -n.
                const double f = 2 * Pi * (i + 0.5) / balls;
                const QPointF c = v.at(p, p.u0, p.r * 0.7 * std::cos(f), p.r * 0.7 * std::sin(f));
                const double br = p.r * 0.13;
                QRadialGradient rg(c - v.n * br * 0.4, br * 1.3);
                rg.setColorAt(0, QColor(240, 240, 240));
                rg.setColorAt(1, QColor(170, 170, 170));
                g.setPen(pen(0.9));
                g.setBrush(rg);
                g.drawEllipse(c, br, br);
            }
            face(p, p.u0, p.r * 0.56, 232);
            hole(p, p.u0, p.r * 0.42);
            break;
        }
        case PartKind::Seal:
            cylinder(p, p.u0, p.u1, p.r, 40);
            face(p, p.u0, p.r, 190);
            face(p, p.u0, (p.r + p.bore) / 2, 168);
            // A bore above 0.6 of the radius marks a wide ring such as the pump's and the
            // cylinder's large seals; it gets a light tint instead of a dark hole.
            if (p.bore > p.r * 0.6) // a gasket: the wide opening shows a light tint
                shape(ellipse(v, p, p.u0, p.bore), QColor(228, 228, 228), 1.2);
            else
                hole(p, p.u0, p.bore);
            break;
        case PartKind::Washer:
        case PartKind::Spacer:
            cylinder(p, p.u0, p.u1, p.r);
            face(p, p.u0, p.r);
            if (p.bore > 0) hole(p, p.u0, p.bore);
            break;
        case PartKind::Spring: {
            // The silhouette is filled flat first, so the wire drawn over it reads as a coil.
            g.setPen(Qt::NoPen);
            g.setBrush(QColor(234, 234, 234));
            g.drawPath(p.silhouette);
            // 48 segments per turn; the helix runs at radius r - aux and starts and ends aux in
            // from the part's ends, so the wire stays inside the outline.
            const int steps = p.teeth * 48;
            QPointF last;
            for (int i = 0; i <= steps; ++i) {
                const double t = double(i) / steps;
                const double f = 2 * Pi * p.teeth * t + Pi / 2;
                const double u = p.u0 + p.aux + (p.u1 - p.u0 - 2 * p.aux) * t;
                const QPointF pt =
                    v.at(p, u, (p.r - p.aux) * std::cos(f), (p.r - p.aux) * std::sin(f));
                if (i > 0) {
                    // Segments on the facing side are drawn heavy and dark, and the rest thin and
                    // grey.
                    const bool front = v.visible(f - Pi / (p.teeth * 48.0));
                    QPen wire = pen(front ? 2.6 : 1.2);
                    if (!front) wire.setColor(QColor(120, 120, 120));
                    g.setPen(wire);
                    g.drawLine(last, pt);
                }
                last = pt;
            }
            break;
        }
        case PartKind::Bolt: {
            const double a = p.u0 + p.auxLen;
            cylinder(p, a, p.u1, p.aux);
            g.setPen(pen(0.7));
            // Thread strokes slant 1.2 units along the axis across the shank, every 1.6 units,
            // over its far 65%.
            for (double u = p.u1 - (p.u1 - a) * 0.65; u < p.u1 - 1.5; u += 1.6)
                g.drawLine(v.at(p, u, -p.aux, 0), v.at(p, u + 1.2, p.aux, 0));
            hexPrism(p, p.u0, a, p.r);
            break;
        }
        case PartKind::Nut:
            hexPrism(p, p.u0, p.u1, p.r);
            hole(p, p.u0, p.bore);
            frontArc(p, p.u0, p.bore * 1.12, 0.6);
            break;
        default:
            break;
        }
        // A crisp outline over the shading, as the drawing's own contour.
        g.setPen(pen(1.8));
        g.setBrush(Qt::NoBrush);
        g.drawPath(p.silhouette);
    }
};

// Clamping the projection to [0,1] measures to the nearest end past the segment. A zero-length
// segment measures from a.
double distToSegment(QPointF p, QPointF a, QPointF b)
{
    const QPointF ab = b - a;
    const double len2 = QPointF::dotProduct(ab, ab);
    double t = len2 > 0 ? QPointF::dotProduct(p - a, ab) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const QPointF d = p - (a + ab * t);
    return std::hypot(d.x(), d.y());
}

// Marks the point farthest from the chord first–last when it lies beyond tol, then recurses on
// both halves. The caller marks the endpoints themselves.
void douglasPeucker(const QPolygonF &pts, int first, int last, double tol, std::vector<char> &keep)
{
    if (last <= first + 1) return;
    double best = -1;
    int index = first;
    for (int i = first + 1; i < last; ++i) {
        const double d = distToSegment(pts[i], pts[first], pts[last]);
        if (d > best) {
            best = d;
            index = i;
        }
    }
    if (best > tol) {
        keep[index] = 1;
        douglasPeucker(pts, first, index, tol, keep);
        douglasPeucker(pts, index, last, tol, keep);
    }
}

} // namespace

// Returns a closed outline whose first and last points are equal. Input with fewer than three
// distinct points is returned unchanged.
QPolygonF simplifyOutline(const QPolygonF &closed, int maxPoints)
{
    QPolygonF ring = closed;
    if (ring.size() > 1 && ring.first() == ring.last()) ring.removeLast();
    if (ring.size() < 3) return closed;
    // Split the ring at the point farthest from the first, and simplify both halves.
    int far = 0;
    double best = -1;
    for (int i = 1; i < ring.size(); ++i) {
        const QPointF d = ring[i] - ring[0];
        const double l = d.x() * d.x() + d.y() * d.y();
        if (l > best) {
            best = l;
            far = i;
        }
    }
    QPolygonF open = ring;
    open << ring[0];
    const int n = int(open.size());
    // Tolerance grows by 1.4 until the outline fits maxPoints. Three points are always kept, so a
    // maxPoints below 3 runs until tol passes 1e6, about 43 passes.
    for (double tol = 0.6;; tol *= 1.4) {
        std::vector<char> keep(size_t(n), 0);
        keep[0] = keep[size_t(far)] = keep[size_t(n - 1)] = 1;
        douglasPeucker(open, 0, far, tol, keep);
        douglasPeucker(open, far, n - 1, tol, keep);
        QPolygonF out;
        for (int i = 0; i < n; ++i)
            if (keep[size_t(i)]) out << open[i];
        if (out.size() <= maxPoints || tol > 1e6) return out;
    }
}

// The same seed, family and size always give the same design, because every random choice comes
// from one Random seeded here.
Design Design::make(uint64_t seed, int family, QSize size)
{
    Design d;
    d.mSize = size;
    Random rnd(seed);
    // A negative roll tilts the whole view by 10° to 17° on the sheet.
    d.mAxisAngle = -rnd.real(10, 17) * Pi / 180;
    const View v = View::make(d.mAxisAngle);

    // The builder appends slots straight into the design and collects parts locally until they are
    // moved in.
    Builder b{rnd, d.mSlots, {}};
    buildFamily(b, family);
    d.mParts = std::move(b.parts);

    // Balloon numbers follow the parts from the viewer's side to the far end.
    int position = 0;
    // Runs before the depth sort, so numbers follow the build order, near to far. Parts sharing a
    // slot keep the first number and raise its instance count.
    for (const Part &p : d.mParts) {
        Slot &s = d.mSlots[size_t(p.slot)];
        if (s.position == 0) s.position = ++position;
        ++s.instances;
    }

    QRectF box;
    for (Part &p : d.mParts) {
        p.silhouette = silhouetteOf(v, p);
        box = box.united(p.silhouette.boundingRect());
    }
    // Paint far parts first; across a ring of bolts the deeper ones are farther.
    std::stable_sort(d.mParts.begin(), d.mParts.end(),
                     [&v](const Part &l, const Part &r) { return v.nearness(l) < v.nearness(r); });

    // Layout is defined for a 1600-pixel-wide sheet and scaled by s.
    const double s = size.width() / 1600.0;
    // The margins leave 80 at the sides, 150 at the top for balloons and 180 at the bottom for the
    // title block. Example: a 1600 × 1130 sheet gives a target of 80,150 with a size of 1440 ×
    // 800.
    const QRectF target(80 * s, 150 * s, size.width() - 160 * s, size.height() - 330 * s);
    // One factor for both axes keeps the aspect ratio, limited by the tighter direction.
    const double f = std::min(target.width() / box.width(), target.height() / box.height());
    // Centres the model box on the origin, scales it, then moves it to the target centre, shifted
    // 20·s down.
    d.mFit = QTransform::fromTranslate(-box.center().x(), -box.center().y()) *
             QTransform::fromScale(f, f) *
             QTransform::fromTranslate(target.center().x(), target.center().y() + 20 * s);
    return d;
}

// Nearest parts come first, the reverse of painting order.
std::vector<ZoneShape> Design::zones(int maxPoints) const
{
    std::vector<ZoneShape> out;
    for (auto it = mParts.rbegin(); it != mParts.rend(); ++it) {
        // A silhouette can fall into several fill polygons. Only the one with the largest absolute
        // area counts as the part's outline.
        const QList<QPolygonF> polys = mFit.map(it->silhouette).toFillPolygons();
        QPolygonF outer;
        double best = -1;
        for (const QPolygonF &poly : polys) {
            const double area = std::abs(signedArea(poly));
            if (area > best) {
                best = area;
                outer = poly;
            }
        }
        if (outer.size() < 3) continue;
        if (outer.first() != outer.last()) outer << outer.first();
        out.push_back({it->slot, simplifyOutline(outer, maxPoints)});
    }
    return out;
}

QImage Design::render(const QString &code, const QString &title) const
{
    // The sheet is opaque white, and Antialiasing smooths every edge.
    QImage img(mSize, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter g(&img);
    g.setRenderHint(QPainter::Antialiasing);
    paint(g, code, title);
    return img;
}

QByteArray Design::renderSvg(const QString &code, const QString &title) const
{
    QBuffer buffer;
    // The generator needs an open device to write into.
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(mSize);
    svg.setViewBox(QRect(QPoint(0, 0), mSize));
    svg.setResolution(96);
    svg.setTitle(code);
    {
        QPainter g(&svg);
        g.setRenderHint(QPainter::Antialiasing);
        g.fillRect(QRect(QPoint(0, 0), mSize), Qt::white);
        paint(g, code, title);
    }
    // The generator gives the size in millimetres; the drawing's size is its pixels, as for a
    // picture, so viewers read it at the same size whatever resolution they assume.
    QByteArray out = buffer.data();
    static const QRegularExpression size(QStringLiteral("<svg width=\"[^\"]*\" height=\"[^\"]*\""));
    // Only the first 400 bytes are searched, where the root element's header is expected.
    const QString head = QString::fromUtf8(out.left(400));
    const QRegularExpressionMatch m = size.match(head);
    if (m.hasMatch()) {
        const QByteArray fixed = QStringLiteral("<svg width=\"%1\" height=\"%2\"")
                                     .arg(mSize.width())
                                     .arg(mSize.height())
                                     .toUtf8();
        // Replaces only the matched attributes; everything else in the SVG stays as generated.
        out.replace(m.capturedStart(), m.capturedLength(), fixed);
    }
    return out;
}

// Draws in three passes: the frame and title block in pixels, the centre lines and parts under
// mFit, then the balloons in pixels again. It ends the painter when done.
void Design::paint(QPainter &g, const QString &code, const QString &title) const
{
    const int w = mSize.width(), h = mSize.height();
    const double s = w / 1600.0;
    const View v = View::make(mAxisAngle);

    // Sheet frame and title block.
    QPen frame(QColor(30, 30, 30), 2.2 * s);
    g.setPen(frame);
    g.setBrush(Qt::NoBrush);
    g.drawRect(QRectF(22 * s, 22 * s, w - 44 * s, h - 44 * s));
    // A 500 × 112 block, 36 units in from the bottom-right corner, all scaled by s. The top 48
    // holds the title; the lower row is split at 300 into code and revision.
    const QRectF block(w - 36 * s - 500 * s, h - 36 * s - 112 * s, 500 * s, 112 * s);
    g.setPen(QPen(QColor(30, 30, 30), 1.6 * s));
    g.drawRect(block);
    g.drawLine(QPointF(block.left(), block.top() + 48 * s),
               QPointF(block.right(), block.top() + 48 * s));
    g.drawLine(QPointF(block.left() + 300 * s, block.top() + 48 * s),
               block.bottomLeft() + QPointF(300 * s, 0));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(int(24 * s));
    font.setBold(true);
    g.setFont(font);
    g.drawText(block.adjusted(14 * s, 0, -10 * s, -64 * s), Qt::AlignVCenter | Qt::AlignLeft,
               title);
    font.setPixelSize(int(34 * s));
    g.setFont(font);
    g.drawText(QRectF(block.left() + 14 * s, block.top() + 48 * s, 280 * s, 64 * s),
               Qt::AlignVCenter | Qt::AlignLeft, code);
    font.setBold(false);
    font.setPixelSize(int(17 * s));
    g.setFont(font);
    g.drawText(QRectF(block.left() + 312 * s, block.top() + 48 * s, 180 * s, 64 * s),
               Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Rev. A\n%1 x %2").arg(w).arg(h));

    // Centre lines under the parts.
    g.setWorldTransform(mFit);
    // The fit has a uniform scale and no rotation, so m11 is its scale and this is one pixel in
    // model units.
    const double px = 1.0 / mFit.m11();
    QPen centre(QColor(70, 70, 70), 1.0);
    centre.setCosmetic(true);
    centre.setDashPattern({18, 4, 3, 4});
    g.setPen(centre);
    // A rotor's near stub lies before its u0, so it is included here.
    double umin = 1e9, umax = -1e9;
    for (const Part &p : mParts) {
        umin = std::min(umin, p.u0 - (p.kind == PartKind::Rotor ? p.auxLen : 0));
        umax = std::max(umax, p.u1);
    }
    // A default part supplies the zero offsets of the main axis.
    Part axis;
    g.drawLine(v.at(axis, umin - 30, 0, 0), v.at(axis, umax + 30, 0, 0));
    // Ends at the nearest flange face: a cover's far end or a housing's near end.
    double flangeU = umax;
    for (const Part &p : mParts)
        if (p.kind == PartKind::Cover || p.kind == PartKind::Housing)
            flangeU = std::min(flangeU, p.kind == PartKind::Cover ? p.u1 : p.u0);
    double ringEnd = -1e9;
    for (const Part &p : mParts)
        if (p.oy != 0 || p.oz != 0) ringEnd = std::max(ringEnd, p.u1);
    for (const Part &p : mParts) {
        if (p.oy == 0 && p.oz == 0) continue;
        // A ring past the flanges (bolts from the far side) runs back to the housing.
        const double to = p.u0 > flangeU ? umax - 1 : flangeU + 8;
        const double from = p.u0 > flangeU ? ringEnd + 14 : p.u0 - 14;
        if (p.kind == PartKind::Bolt)
            g.drawLine(v.at(p, std::min(from, to), 0, 0), v.at(p, std::max(from, to), 0, 0));
    }

    // Parts, far to near.
    Painter painter{g, v, px};
    // Taken from the last bolt slot; with no bolts it stays 0, and no flange holes are drawn.
    int holes = 0;
    for (const Slot &sl : mSlots)
        if (sl.kind == PartKind::Bolt) holes = sl.instances;
    for (const Part &p : mParts)
        painter.paint(p, holes);

    // Balloons: placed in pixels, clear of the parts, the title block and one another.
    g.resetTransform();
    // Non-zero pixels mark occupied space: part outlines widened by a 10·s pen, the title block
    // with a 30·s margin, and every balloon already placed.
    QImage mask(mSize, QImage::Format_Grayscale8);
    mask.fill(0);
    {
        QPainter m(&mask);
        m.setWorldTransform(mFit);
        m.setPen(QPen(Qt::white, 10 * s));
        m.setBrush(Qt::white);
        for (const Part &p : mParts)
            m.drawPath(p.silhouette);
        m.resetTransform();
        m.fillRect(block.adjusted(-30 * s, -30 * s, 0, 0), Qt::white);
    }
    const double br = 21 * s;
    // A spot is free when the balloon clears the inner border and 17 mask samples are empty.
    // Twelve samples lie on a circle of br + 6·s, four on half that radius, and one at the centre.
    auto freeAt = [&](QPointF c) {
        if (c.x() < 50 * s + br || c.y() < 50 * s + br || c.x() > w - 50 * s - br ||
            c.y() > h - 50 * s - br)
            return false;
        for (int i = 0; i < 17; ++i) {
            const double rr = i == 16 ? 0 : (br + 6 * s) * (i < 12 ? 1.0 : 0.5);
            const double f = 2 * Pi * i / (i < 12 ? 12 : 4);
            const QPoint q = (c + QPointF(std::cos(f), std::sin(f)) * rr).toPoint();
            if (q.x() < 0 || q.y() < 0 || q.x() >= w || q.y() >= h) return false;
            if (mask.constScanLine(q.y())[q.x()]) return false;
        }
        return true;
    };
    // Since the fit does not rotate, the model's down vector keeps its direction in pixels.
    const QPointF nPx = QPointF(v.n.x(), v.n.y());
    QFont num(QStringLiteral("DejaVu Sans"));
    num.setBold(true);
    num.setPixelSize(int(br * 1.05));
    for (size_t si = 0; si < mSlots.size(); ++si) {
        const Slot &sl = mSlots[si];
        // n points roughly down the sheet, so side -1 puts odd numbers above and side +1 puts even
        // numbers below.
        const double side = sl.position % 2 ? -1.0 : 1.0; // odd numbers above, even below
        // The instance farthest out on the balloon's side carries the leader.
        const Part *part = nullptr;
        for (const Part &p : mParts)
            if (p.slot == int(si) && (!part || p.oy * side > part->oy * side)) part = &p;
        if (!part) continue;
        // Long parts are anchored 45% along their body; all others on their near face.
        const double ua = part->kind == PartKind::Shaft || part->kind == PartKind::Spring ||
                                  part->kind == PartKind::Housing || part->kind == PartKind::Rotor
                              ? part->u0 + (part->u1 - part->u0) * 0.45
                              : part->u0;
        // On the face, or on the visible side of long parts, turned towards the balloon's side.
        const double k = v.facing() + (side < 0 ? 0.55 : -0.95);
        // The anchor radius is 0.6 of r on a face and 0.85 of r on a body.
        const double ry = ua == part->u0 ? part->r * 0.6 : part->r * 0.85;
        const QPointF anchor = mFit.map(v.at(*part, ua, ry * std::cos(k), ry * std::sin(k)));
        QPointF spot;
        bool found = false;
        // Tries straight out first, then swings by ±0.35 and ±0.7 rad, each time on its own side
        // before the other. Along each direction it steps 4·s at a time from 40·s to 700·s.
        for (double sweep : {0.0, 0.35, -0.35, 0.7, -0.7}) {
            for (double sgn : {side, -side}) {
                const QPointF dir = QTransform().rotateRadians(sweep).map(nPx * sgn);
                for (double t = 40 * s; t < 700 * s && !found; t += 4 * s) {
                    const QPointF c = anchor + dir * t;
                    if (freeAt(c)) {
                        spot = c + dir * 6 * s;
                        // Moves 6·s further out when that spot is also free, for a small
                        // clearance; otherwise it keeps the first free spot.
                        found = freeAt(spot) ? true : (spot = c, true);
                    }
                }
                if (found) break;
            }
            if (found) break;
        }
        // When no spot is free, it falls back to 60·s straight out, even if that overlaps.
        if (!found) spot = anchor + nPx * side * 60 * s;
        {
            QPainter m(&mask);
            m.setPen(Qt::NoPen);
            m.setBrush(Qt::white);
            // Reserves twice the balloon's radius and more, so later balloons keep their distance.
            m.drawEllipse(spot, br * 2.2, br * 2.2);
        }
        const QPointF d = anchor - spot;
        const double len = std::hypot(d.x(), d.y());
        // The leader starts at the balloon's rim, not its centre; when the anchor coincides with
        // the spot it is not shifted.
        const QPointF edge = len > 0 ? spot + d * (br / len) : spot;
        g.setPen(QPen(QColor(20, 20, 20), 1.3 * s));
        g.drawLine(edge, anchor);
        g.setBrush(QColor(20, 20, 20));
        g.drawEllipse(anchor, 3.2 * s, 3.2 * s);
        g.setBrush(Qt::white);
        g.setPen(QPen(QColor(20, 20, 20), 1.8 * s));
        g.drawEllipse(spot, br, br);
        g.setFont(num);
        g.drawText(QRectF(spot.x() - br, spot.y() - br, 2 * br, 2 * br), Qt::AlignCenter,
                   QString::number(sl.position));
    }
    g.end();
}

} // namespace sample
