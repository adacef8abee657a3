// One exploded drawing: parts of a machine laid out along an explosion axis, drawn as line art
// with light shading, and the outline of every drawn part for its hot zone.
//
// Geometry lives in model units (roughly millimetres) in an oblique view: a round cross-section
// shows as an ellipse whose short axis lies along the explosion axis. The model is then fitted to
// the picture; zones and pictures come from the same outlines, so a zone surrounds its part.
#pragma once

#include "Texts.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QSize>
#include <QTransform>

#include <cstdint>
#include <vector>

namespace sample {

// One distinct article in a drawing: every drawn instance of it carries the same code.
struct Slot
{
    PartKind kind;
    int position = 0; // balloon number
    int instances = 0;
};

// One drawn part: its slot and its outline in picture pixels (closed: last point = first).
struct ZoneShape
{
    int slot = 0;
    QPolygonF outline;
};

class Design
{
public:
    // A machine of the given product family (index into families()), fitted to `size` pixels.
    static Design make(uint64_t seed, int family, QSize size);

    QSize size() const { return mSize; }
    const std::vector<Slot> &slots() const { return mSlots; }
    // Outlines in drawing order of the parts, near ones first (at most `maxPoints` points each).
    std::vector<ZoneShape> zones(int maxPoints = 60) const;
    // The finished drawing: white sheet, centre lines, parts, balloons, title block.
    QImage render(const QString &code, const QString &title) const;
    // The same drawing as an SVG document (vector line art, the picture's size in pixels).
    QByteArray renderSvg(const QString &code, const QString &title) const;

    // Geometry of one drawn instance, in model units.
    struct Part
    {
        PartKind kind = PartKind::Washer;
        int slot = 0;
        double u0 = 0, u1 = 0; // extent along its axis; u0 is the end facing the viewer
        double r = 0;          // outer radius
        double bore = 0;       // radius of the hole through it (0: none)
        int teeth = 0;         // gear teeth, impeller blades, spring turns
        double aux = 0;        // flange radius, bolt shank radius, hub radius...
        double auxLen = 0;     // flange thickness, bolt head height...
        double oy = 0, oz = 0; // offset of its own axis from the main axis (cross-section plane)
        QPainterPath silhouette;
    };

private:
    void paint(QPainter &g, const QString &code, const QString &title) const;

    QSize mSize;
    std::vector<Slot> mSlots;
    std::vector<Part> mParts; // sorted far to near (painting order)
    QTransform mFit;          // model -> pixels
    double mAxisAngle = 0;
};

// Douglas-Peucker simplification of a closed outline, tolerance raised until it has at most
// maxPoints points (the closing point included).
QPolygonF simplifyOutline(const QPolygonF &closed, int maxPoints);

} // namespace sample
