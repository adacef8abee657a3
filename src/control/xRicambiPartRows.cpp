// Direct manipulation of the drawing and the way from a part to its places: the gestures'
// wiring, a click on a part row that frames every place of the part, opening a drawing by its
// code (deep links and the search page's command), and the link that names both.
#include "control/xRicambi.h"

#include "control/core/GestureMath.h"
#include "control/core/HostPage.h"
#include "control/core/HoverPass.h"
#include "control/core/Library.h"
#include "control/core/Mtrad.h"
#include "control/core/ViewMath.h"
#include "control/data/xmlRecordset.h"
#include "control/link/xHttp.h"
#include "control/view/DrawingSurface.h"
#include "control/view/PictureHolder.h"
#include "control/view/ViewGestures.h"
#include "control/view/ViewerForm.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <functional>

namespace {

using namespace Qt::StringLiterals;

// Largest side of the surface, in pixels, that zooming may reach (as the buttons' limit).
constexpr double MaxSurfacePx = 30000;
// Framing a part: the margin around its places, and how far it may enlarge a small part.
constexpr double FrameMargin = 0.15;
constexpr double FrameMaxZoomOfFit = 8;
// The flash: outlines off and on again, this many times, at this pace.
constexpr int FlashRounds = 6;
constexpr int FlashMs = 140;

// Runs `action` when the watched widget is clicked with the left button.
class ClickFilter : public QObject
{
public:
    ClickFilter(QObject *parent, std::function<void()> action)
        : QObject(parent), mAction(std::move(action))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            mAction();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> mAction;
};

QString normalisedCode(const QString &code)
{
    qsizetype n = code.size();
    while (n > 0 && code[n - 1] == u' ')
        --n;
    return code.left(n).toUpper();
}

// One argument of a command line as a shell reads it back.
QString shellQuoted(const QString &arg)
{
    static const QRegularExpression plain(u"^[A-Za-z0-9_./:=@%+,-]+$"_s);
    if (plain.match(arg).hasMatch()) return arg;
    QString q = arg;
    q.replace(u"'"_s, u"'\\''"_s);
    return u'\'' + q + u'\'';
}

} // namespace

void xRicambi::wireGestures()
{
    mGestures = new kx::view::ViewGestures(ui->xPan, ui->Picture1, this);
    mGestures->maxSurface = kx::PxToTwips(MaxSurfacePx);
    mGestures->current = [this](kx::ViewState &v, kx::SurfaceGeom &g) {
        if (ui->Picture1->isHidden() || Image1->isNull() || kx::lib().CurrentImageFile.isEmpty())
            return false;
        v = kx::ViewState{ViewScale, FitScale, ImageWidth, ImageHeight};
        g = kx::SurfaceGeom{mSurface.left(), mSurface.top(), mSurface.width(), mSurface.height()};
        return true;
    };
    mGestures->apply = [this](const kx::ViewState &v, const kx::SurfaceGeom &g) {
        ViewScale = v.ViewScale;
        showSurface(QRectF(g.Left, g.Top, g.Width, g.Height));
    };
    mGestures->fit = [this] { cmdZoom_Click(2); };
    mGestures->panStep = [this](int index) { cmdSposta_Click(index); };
}

void xRicambi::showSurface(const QRectF &geomTwips)
{
    mSurface = geomTwips;
    const auto px = [](double twips) { return qRound(kx::TwipsToPx(twips)); };
    ui->Picture1->setGeometry(px(geomTwips.left()), px(geomTwips.top()),
                              std::max(0, px(geomTwips.width())),
                              std::max(0, px(geomTwips.height())));
}

void xRicambi::wirePartRows()
{
    for (int r = 0; r < 5; ++r) {
        for (QLineEdit *box :
             {ui->testo0[size_t(r)], ui->testo1[size_t(r)], ui->testo2[size_t(r)]}) {
            box->installEventFilter(new ClickFilter(box, [this, r] {
                const QString code = ui->testo0[size_t(r)]->text();
                if (!code.isEmpty()) MostraParte(code);
            }));
            box->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(box, &QWidget::customContextMenuRequested, this,
                    [this, r, box](const QPoint &at) { partRowMenu(r, box->mapToGlobal(at)); });
        }
    }
}

void xRicambi::partRowMenu(int row, const QPoint &at)
{
    const QString code = ui->testo0[size_t(row)]->text();
    const QString link = code.isEmpty() ? QString() : LinkTo(code);
    auto *menu = new QMenu(this);
    menu->setObjectName(u"mnuParte"_s);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *show =
        menu->addAction(kx::Mtrad::Translate(u"Mostra nel disegno"_s, u"Mostra nel disegno"_s));
    show->setObjectName(u"actMostra"_s);
    show->setEnabled(!code.isEmpty());
    connect(show, &QAction::triggered, this, [this, code] { MostraParte(code); });
    QAction *copy =
        menu->addAction(kx::Mtrad::Translate(u"Copia collegamento"_s, u"Copia collegamento"_s));
    copy->setObjectName(u"actCopiaCollegamento"_s);
    copy->setEnabled(!link.isEmpty());
    connect(copy, &QAction::triggered, this,
            [link] { QGuiApplication::clipboard()->setText(link); });
    menu->popup(at);
}

bool xRicambi::MostraParte(const QString &part)
{
    if (ui->Picture1->isHidden() || Image1->isNull()) return false;
    auto &t = kx::lib().zones;
    const QString want = normalisedCode(part);
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    QString list;
    for (int k = 0; k < t.ZoneCount; ++k) {
        const auto &z = t.Zones[size_t(k)];
        if (z.PointCount < 3 || normalisedCode(z.Code) != want) continue;
        for (int j = 0; j < std::min<int>(z.PointCount, kx::MaxZonePoints); ++j) {
            x0 = std::min<double>(x0, z.Points[size_t(j)].X);
            x1 = std::max<double>(x1, z.Points[size_t(j)].X);
            y0 = std::min<double>(y0, z.Points[size_t(j)].Y);
            y1 = std::max<double>(y1, z.Points[size_t(j)].Y);
        }
        list += u' ' + QString::number(k) + u'*';
    }
    if (list.isEmpty()) return false;
    const QRectF bounds(QPointF(x0, y0), QPointF(x1, y1));

    kx::ViewState v{ViewScale, FitScale, ImageWidth, ImageHeight};
    kx::SurfaceGeom g;
    const double maxScale =
        std::min(double(FitScale) * FrameMaxZoomOfFit,
                 kx::PxToTwips(MaxSurfacePx) / std::max(ImageWidth, ImageHeight));
    if (!kx::FrameDrawingRect(v, g, bounds, mLayout->xPan.Width, mLayout->xPan.Height, FrameMargin,
                              maxScale))
        return false;
    ViewScale = v.ViewScale;
    // The part's outlines replace any others; the next pointer movement erases them as it
    // erases its own.
    ui->Picture1->clearOverlay();
    mHover->HighlightList = list;
    showSurface(QRectF(g.Left, g.Top, g.Width, g.Height));
    flashOutlines(list, 0);
    return true;
}

void xRicambi::flashOutlines(const QString &expected, int round)
{
    // Stops as soon as a pointer movement has taken the outlines over.
    if (mHover->HighlightList != expected) return;
    if (round % 2 == 0) {
        const QStringList pieces = expected.split(u'*', Qt::SkipEmptyParts);
        for (const QString &piece : pieces) {
            bool ok = false;
            const int k = piece.trimmed().toInt(&ok);
            if (ok) drawZone(int16_t(k), HighlightColours[1]);
        }
    } else {
        ui->Picture1->clearOverlay();
    }
    if (round + 1 < FlashRounds + 1)
        QTimer::singleShot(FlashMs, this,
                           [this, expected, round] { flashOutlines(expected, round + 1); });
}

bool xRicambi::ApriDisegno(const QString &drawing, const QString &part)
{
    const QString category = u"_CAT_"_s;
    QTreeWidgetItem *node = mNodes.value(drawing);
    if (!node) {
        for (auto it = mNodes.cbegin(); it != mNodes.cend() && !node; ++it)
            if (!it.key().startsWith(category) &&
                it.key().compare(drawing, Qt::CaseInsensitive) == 0)
                node = it.value();
    }
    if (!node || node->data(0, Qt::UserRole).toString().startsWith(category)) return false;
    ui->tvImmagini->setCurrentItem(node);
    ui->tvImmagini->scrollToItem(node);
    tvImmagini_NodeClick(node);
    if (!part.isEmpty()) MostraParte(part);
    return true;
}

QString xRicambi::LinkTo(const QString &part) const
{
    const QString drawing = kx::lib().CurrentDrawingKey;
    if (drawing.isEmpty()) return {};
    QString link;
    if (mOffline) {
        link = u"quarvel"_s;
    } else {
        const auto url = mHostPage ? mHostPage->url() : std::nullopt;
        if (!url || url->isEmpty()) return {};
        link = u"kestrix-page "_s + shellQuoted(*url);
    }
    link += u" --drawing "_s + shellQuoted(drawing);
    if (!part.isEmpty()) link += u" --part "_s + shellQuoted(part);
    return link;
}

void xRicambi::refreshPartRows()
{
    QString codes;
    for (QLineEdit *e : ui->testo0)
        if (!e->text().isEmpty()) codes += e->text() + u';';
    if (codes.isEmpty()) return;
    xmlRecordset rs;
    rs.Carica(
        xSito->RichiediDati(u"ELENCOARTICOLI"_s, {u"LISTINO"_s, mListino, u"ARTICOLI"_s, codes}));
    for (size_t r = 0; r < ui->testo0.size(); ++r) {
        const QString code = ui->testo0[r]->text().toUpper();
        if (code.isEmpty()) continue;
        for (int i = 0; i < rs.nrRighe(); ++i) {
            rs.riga = i;
            if (rs.GetCampo(u"COD"_s).toUpper() != code) continue;
            ui->testo1[r]->setText(rs.GetCampo(u"DES"_s));
            break;
        }
    }
}
