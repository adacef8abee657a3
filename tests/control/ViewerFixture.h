// Helpers for the viewer tests: hosts, hand-made data folders, and reading the widget back.
#pragma once

#include "TestFiles.h"
#include "control/core/HostPage.h"
#include "control/core/MCad.h"
#include "control/core/ViewMath.h"
#include "control/core/ViewerState.h"
#include "control/core/Zones.h"
#include "control/data/xmlRecordset.h"
#include "control/xRicambi.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTreeWidget>

#include <optional>
#include <vector>

namespace kxtest {

using namespace Qt::StringLiterals;

// The offline program's side of hosting: it answers "ProgName".
class TestHost : public kx::Host
{
public:
    explicit TestHost(QString name) : mName(std::move(name)) {}
    std::optional<QVariant> hostProperty(const QString &name) override
    {
        if (name.compare(u"ProgName"_s, Qt::CaseInsensitive) == 0) return QVariant(mName);
        return std::nullopt;
    }

private:
    QString mName;
};

// A page with a first form whose children are the elements the viewer uses.
class TestPage : public kx::HostPage
{
public:
    struct Child
    {
        QString id, value, href, caption;
        bool hidden = false;
        int clicks = 0;
    };
    QString pageTitle, pageUrl;
    std::vector<Child> children;
    int recalcs = 0;

    TestPage(QString title, QString url) : pageTitle(std::move(title)), pageUrl(std::move(url))
    {
        for (const char *id : {"img", "lng", "lst", "ricerca", "stampa", "setup", "lbl"})
            children.push_back({QString::fromLatin1(id), {}, {}, {}});
        children[5].href = u"/dati/SetupQuarvel.exe"_s;
    }
    Child *find(const QString &id)
    {
        for (auto &c : children)
            if (c.id == id) return &c;
        return nullptr;
    }
    std::optional<QString> title() override { return pageTitle; }
    std::optional<QString> url() override { return pageUrl; }
    bool recalc() override { return ++recalcs, true; }
    std::optional<int> childCount() override { return int(children.size()); }
    std::optional<QString> childId(int i) override
    {
        return valid(i) ? std::optional(children[size_t(i)].id) : std::nullopt;
    }
    bool setChildValue(int i, const QString &v) override
    {
        return valid(i) && (children[size_t(i)].value = v, true);
    }
    bool clickChild(int i) override { return valid(i) && (++children[size_t(i)].clicks, true); }
    bool setChildCaption(int i, const QString &text) override
    {
        return valid(i) && (children[size_t(i)].caption = text, true);
    }
    bool hideChild(int i) override { return valid(i) && (children[size_t(i)].hidden = true); }
    std::optional<QString> childHref(int i) override
    {
        return valid(i) ? std::optional(children[size_t(i)].href) : std::nullopt;
    }

private:
    bool valid(int i) const { return i >= 0 && size_t(i) < children.size(); }
};

// A drawing picture of plain line art: a white sheet with grey-filled parts.
inline QImage lineArt(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, std::max(1, w / 400)));
    p.setBrush(QColor(225, 225, 225));
    for (int i = 0; i < 6; ++i) {
        const int cx = w * (i + 1) / 8, cy = h / 2 + ((i % 2) ? h / 6 : -h / 6);
        p.drawEllipse(QPoint(cx, cy), w / 24, h / 12);
        p.drawLine(cx, cy, cx + w / 20, cy - h / 5);
    }
    return img;
}

// What the tree shows: top-level texts with their children's texts.
inline std::vector<std::pair<QString, QStringList>> treeOf(QTreeWidget *tree)
{
    std::vector<std::pair<QString, QStringList>> out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *top = tree->topLevelItem(i);
        QStringList kids;
        for (int j = 0; j < top->childCount(); ++j)
            kids << top->child(j)->text(0);
        out.emplace_back(top->text(0), kids);
    }
    return out;
}

inline QTreeWidgetItem *findNode(QTreeWidget *tree, const QString &text)
{
    const auto found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

// A click on a node as the user makes it.
inline void clickNode(QTreeWidget *tree, QTreeWidgetItem *node)
{
    tree->scrollToItem(node);
    const QRect r = tree->visualItemRect(node);
    const QPoint at = r.center();
    QWidget *vp = tree->viewport();
    const QPointF global = vp->mapToGlobal(QPointF(at));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &press);
    QApplication::sendEvent(vp, &release);
}

inline void movePointer(QWidget *w, QPoint at)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
}

inline QString rowText(QWidget *viewer, int column, int row)
{
    auto *e = viewer->findChild<QLineEdit *>(u"testo%1_%2"_s.arg(column).arg(row));
    return e ? e->text() : u"<missing>"_s;
}

// A drawing whose zones carry one code at least twice, and a surface pixel that lies inside the
// first of them and in no other zone.
struct RepeatedPart
{
    QString drawing, code;
    std::vector<int> zones; // indices of the zones with that code
};

inline std::optional<RepeatedPart> findRepeatedPart(const QString &immaginiXml, QChar sep = u',')
{
    xmlRecordset rs;
    if (!rs.Carica(immaginiXml)) return std::nullopt;
    for (int i = 0; i < rs.nrRighe(); ++i) {
        rs.riga = i;
        kx::ZoneTable t;
        kx::LoadZones(t, rs.GetCampo(u"MEMO"_s), u"|"_s, sep);
        for (int a = 0; a < t.ZoneCount; ++a) {
            const QString code = t.Zones[a].Code;
            if (code.isEmpty() || t.Zones[a].PointCount < 4) continue;
            RepeatedPart part{rs.GetCampo(u"CODICE"_s), code, {}};
            for (int b = 0; b < t.ZoneCount; ++b)
                if (t.Zones[b].Code.compare(code, Qt::CaseInsensitive) == 0)
                    part.zones.push_back(b);
            if (part.zones.size() >= 2) return part;
        }
    }
    return std::nullopt;
}

// A surface pixel inside zone `k` of the loaded table and inside no other zone.
inline std::optional<QPoint> pixelOnlyIn(int k, QSize surface)
{
    const auto &t = kx::viewerState().zones;
    for (int y = 1; y < surface.height(); y += 2) {
        for (int x = 1; x < surface.width(); x += 2) {
            const kx::ZonePoint p = kx::SurfaceToDrawing(x, y, surface.width(), surface.height());
            bool inK = false, inOther = false;
            for (int z = 0; z < t.ZoneCount; ++z) {
                const bool in = kx::MCad::IsPointInZone(p, t.Zones[z], t.Zones[z].PointCount - 1);
                (z == k ? inK : inOther) |= in;
            }
            if (inK && !inOther) return QPoint(x, y);
        }
    }
    return std::nullopt;
}

// Whether the outline of zone `z` shows in `colour` on a grab of the surface: a pixel of that
// colour near the middle of each of its edges.
inline int edgesShowing(const QImage &surface, int z, QRgb colour, int *edgeCount)
{
    const auto &zone = kx::viewerState().zones.Zones[z];
    int shown = 0, edges = 0;
    for (int j = 0; j + 1 < zone.PointCount; ++j) {
        const QPointF a =
            kx::ZoneVertexOnSurface(zone.Points[j], surface.width(), surface.height());
        const QPointF b =
            kx::ZoneVertexOnSurface(zone.Points[j + 1], surface.width(), surface.height());
        if (QLineF(a, b).length() < 4) continue;
        ++edges;
        const QPoint m = ((a + b) / 2).toPoint();
        bool hit = false;
        for (int dy = -1; dy <= 1 && !hit; ++dy)
            for (int dx = -1; dx <= 1 && !hit; ++dx) {
                const QPoint q = m + QPoint(dx, dy);
                if (surface.rect().contains(q) &&
                    (surface.pixel(q) & 0xffffff) == (colour & 0xffffff))
                    hit = true;
            }
        shown += hit;
    }
    if (edgeCount) *edgeCount = edges;
    return shown;
}

} // namespace kxtest
