// The drawing surface Picture1: paints the picture scaled to its own size, then the outlines of
// the hovered zones on top. Pointer positions go to the drawing view in drawing units.
#pragma once

#include "control/core/Zones.h"

#include <QPixmap>
#include <QPolygonF>
#include <QRgb>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace kx::view {

class PictureHolder;
class VectorPieces;

class DrawingSurface : public QWidget
{
    Q_OBJECT
public:
    explicit DrawingSurface(QWidget *parent = nullptr);
    ~DrawingSurface() override;

    // The picture to paint (not owned); nullptr paints the background only.
    void setPicture(PictureHolder *picture);
    // Forgets the copies made for painting (call when the held picture changes).
    void dropCopies();

    // How long a new size must stay before the raster picture is smoothly rescaled to it.
    static constexpr int SmoothDelayMs = 150;
    // How long a vector drawing's view must stay before it is rendered sharp at the scale shown
    // (the steps of a wheel turn come faster than this).
    static constexpr int SharpDelayMs = 40;

    // Whether the part in sight shows the drawing at its final quality: a vector drawing rendered
    // at the scale shown (always true for a picture).
    bool isSettled() const;

    // Draws a zone's outline (vertices in drawing units, already in drawing order). An outline in
    // EraseColour takes every outline of that zone index off instead.
    void drawOutline(int16_t index, QRgb colour, const HotZone &zone);
    // DrawZone: takes the step on `table` and draws the zone's outline, or, when the step took an
    // open outline out of the table, renumbers the outlines held as the table's records moved,
    // so a later erase by index takes off what was drawn.
    void drawZone(ZoneTable &table, int16_t index, QRgb colour);
    // Repaints the bare picture: the outlines are gone.
    void clearOverlay();
    int outlineCount() const { return int(mOutlines.size()); }
    int outlineCount(int16_t index) const;

    // Receives pointer positions in drawing units (x, y from 0 to 2000).
    std::function<void(float, float)> onPointerMove;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void zoneRemoved(int16_t index);
    bool paintRaster(QPainter &p, const QRect &exposed);
    bool paintVector(QPainter &p, const QRect &exposed);
    void makeSmoothCopy();
    void requestSharp();

    struct Outline
    {
        int16_t index;
        QRgb colour;
        std::vector<ZonePoint> points; // rounded to whole drawing units
    };
    PictureHolder *mPicture = nullptr;
    std::vector<Outline> mOutlines;
    QTimer mSmoothLater;
    // The size (and picture) the smooth copy was last made for: made once per size.
    QSize mSmoothFor;
    quint64 mSmoothGeneration = 0;
    // The vector drawing's rendered pieces (made when the first one is shown).
    std::unique_ptr<VectorPieces> mVector;
    QTimer mSharpLater;
    // Parts painted since the last request that were not sharp, at the size they were painted.
    QRect mUnsharp;
    QSize mUnsharpFor;
};

} // namespace kx::view
