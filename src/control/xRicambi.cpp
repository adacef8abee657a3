#include "control/xRicambi.h"

#include "control/DrawingSurface.h"
#include "control/PictureHolder.h"
#include "control/StartupRules.h"
#include "control/core/HostPage.h"
#include "control/core/HoverPass.h"
#include "control/core/Library.h"
#include "control/core/Mtrad.h"
#include "control/core/PropertyBag.h"
#include "control/core/ViewMath.h"
#include "control/core/Zones.h"
#include "control/data/xmlRecordset.h"
#include "control/link/xHttp.h"
#include "util/MUtil.h"
#include "util/SettingsStore.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QToolButton>
#include <QTreeWidget>

#include <exception>

#ifndef KX_VERSION_MAJOR
#define KX_VERSION_MAJOR 1
#define KX_VERSION_MINOR 0
#define KX_VERSION_PATCH 40
#endif

static void initKestrixResources()
{
    Q_INIT_RESOURCE(control);
}

namespace {

using namespace Qt::StringLiterals;

const QColor DesignBack(240, 248, 255);
const QColor GreyText(130, 130, 130);
const QString CategoryPrefix = u"_CAT_"_s;
// A surface larger than this (in pixels, either way) is more than a window system accepts:
// an enlarging step that would pass it is refused.
constexpr double MaxSurfacePx = 30000;

QFont arial(double points)
{
    QFont f;
    f.setFamilies({u"Arial"_s, u"Liberation Sans"_s, u"DejaVu Sans"_s});
    f.setPointSizeF(points);
    return f;
}

int px(double twips)
{
    return qRound(kx::TwipsToPx(twips));
}

QRect twips(double left, double top, double width, double height)
{
    return QRect(px(left), px(top), std::max(0, px(width)), std::max(0, px(height)));
}

QString trimRightBlanks(QString s)
{
    qsizetype n = s.size();
    while (n > 0 && s[n - 1] == u' ')
        --n;
    s.truncate(n);
    return s;
}

void setTextColour(QWidget *w, QPalette::ColorRole role, const QColor &c)
{
    QPalette pal = w->palette();
    pal.setColor(role, c);
    pal.setColor(QPalette::Disabled, role, c.lighter(130));
    w->setPalette(pal);
}

void setBack(QWidget *w, const QColor &c)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, c);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

void letEventsRun()
{
    // The window paints; the user cannot start a second action meanwhile.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// One step of a sequence that skips what fails. Every failure is logged and absorbed here, so a
// handler never lets one reach the host.
template <typename F> bool runStep(const char *what, F &&f)
{
    try {
        f();
        return true;
    } catch (const std::exception &e) {
        qWarning("xRicambi: %s skipped: %s", what, e.what());
    } catch (...) {
        qWarning("xRicambi: %s skipped", what);
    }
    return false;
}

struct StepFailed : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const char *why)
{
    throw StepFailed(why);
}

// The whole-number value of a setting; a number beyond the integer range fails the step, so the
// value keeps what it held before instead of turning into 0.
int32_t wholeNumberOrFail(const QString &text)
{
    const auto v = MUtil::ToInt32(MUtil::LeadingNumber(text));
    if (!v) fail("number out of range");
    return *v;
}

QToolButton *pictureButton(QWidget *parent, const QString &name, const QString &tag,
                           const QString &icon, const QRect &geom)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setProperty("tag", tag);
    b->setProperty("graphical", true);
    b->setIcon(QIcon(u":/kestrix/icons/"_s + icon + u".svg"_s));
    b->setIconSize(QSize(20, 20));
    b->setGeometry(geom);
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

QGroupBox *frame(QWidget *parent, const QString &name, const QString &caption, const QString &tag,
                 double fontPt)
{
    auto *g = new QGroupBox(caption, parent);
    g->setObjectName(name);
    if (!tag.isEmpty()) g->setProperty("tag", tag);
    g->setFont(arial(fontPt));
    setBack(g, DesignBack);
    setTextColour(g, QPalette::WindowText, GreyText);
    return g;
}

// The saved colour value: red in the low byte, then green, then blue.
int toSavedColour(const QColor &c)
{
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

} // namespace

// ------------------------------------------------------------------------------------------------
// The hover pass's view: outlines on the surface, texts in the detail rows.
class xRicambi::Sink : public kx::HoverSink
{
public:
    explicit Sink(xRicambi &v) : v(v) {}
    void drawZone(int16_t index, QRgb colour) override { v.drawZone(index, colour); }
    void setRow(int row, QRgb colour, const QString &code, const QString &description,
                MUtil::Currency price) override
    {
        if (row < 0 || row > 4) return;
        const QColor c = QColor::fromRgb(colour);
        setTextColour(v.testo0[row], QPalette::Text, c);
        v.testo0[row]->setText(code);
        setTextColour(v.testo1[row], QPalette::Text, c);
        v.testo1[row]->setText(description);
        setTextColour(v.testo2[row], QPalette::Text, c);
        v.testo2[row]->setText(kx::FormatPrice(price, QLocale()));
    }
    void clearRow(int row) override
    {
        if (row < 0 || row > 4) return;
        v.testo0[row]->clear();
        v.testo1[row]->clear();
        v.testo2[row]->clear();
    }

private:
    xRicambi &v;
};

// ------------------------------------------------------------------------------------------------
xRicambi::xRicambi(QWidget *parent)
    : QWidget(parent), Image1(std::make_unique<kx::PictureHolder>()),
      mHover(std::make_unique<kx::HoverState>()), mSink(std::make_unique<Sink>(*this)),
      mLayout(std::make_unique<kx::ControlLayout>())
{
    initKestrixResources();
    setObjectName(u"xRicambi"_s);
    xSito = new xHttp(this);
    // Every request carries the language shown now.
    xSito->CurrentLanguage = [] { return kx::lib().CurrentLanguage; };
    connect(xSito, &xHttp::OnDownload, this, &xRicambi::xSito_OnDownload);
    mFont = parent ? parent->font() : QApplication::font();
    std::copy(kx::HighlightColours.begin(), kx::HighlightColours.end(), HighlightColours.begin());
    buildControls();
    resize(px(kx::DesignWidth), px(kx::DesignHeight));
}

xRicambi::~xRicambi() = default;

void xRicambi::buildControls()
{
    setBack(this, DesignBack);
    setFont(arial(8.25));

    Frame1 = frame(this, u"Frame1"_s, u"Lingua"_s, u"Lingua"_s, 8.25);
    Frame1->setGeometry(twips(0, 0, 3675, 765));
    cmbLingua = new QComboBox(Frame1);
    cmbLingua->setObjectName(u"cmbLingua"_s);
    cmbLingua->setEditable(false);
    cmbLingua->setFont(arial(9));
    setTextColour(cmbLingua, QPalette::ButtonText, GreyText);
    setTextColour(cmbLingua, QPalette::Text, GreyText);
    cmbLingua->setGeometry(twips(150, 270, 3375, 345));
    connect(cmbLingua, &QComboBox::currentIndexChanged, this, &xRicambi::cmbLingua_Click);

    Frame3D1 =
        frame(this, u"Frame3D1"_s, u"Elenco disegni esplosi"_s, u"Elenco disegni esplosi"_s, 8.25);
    Frame3D1->setGeometry(twips(30, 780, 3675, 6345));
    tvImmagini = new QTreeWidget(Frame3D1);
    tvImmagini->setObjectName(u"tvImmagini"_s);
    tvImmagini->setFont(arial(9));
    tvImmagini->setHeaderHidden(true);
    tvImmagini->setColumnCount(1);
    tvImmagini->setRootIsDecorated(true);
    tvImmagini->setUniformRowHeights(true);
    tvImmagini->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvImmagini->setGeometry(twips(150, 330, 3345, 5865));
    connect(tvImmagini, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem *item) { tvImmagini_NodeClick(item); });
    tvImmagini->installEventFilter(this); // Return opens the current node, as a click does

    xPan = new QFrame(this);
    xPan->setObjectName(u"xPan"_s);
    xPan->setFrameShape(QFrame::NoFrame);
    setBack(xPan, DesignBack);
    xPan->setGeometry(twips(3690, 0, 8985, 7125));
    Picture1 = new kx::DrawingSurface(xPan);
    Picture1->setObjectName(u"Picture1"_s);
    Picture1->setGeometry(twips(510, 510, 1785, 1005));
    Picture1->setPicture(Image1.get());
    Picture1->onPointerMove = [this](float x, float y) { pointerMove(x, y); };
    Picture1->hide();

    txtWait = new QLineEdit(u"..."_s, this);
    txtWait->setObjectName(u"txtWait"_s);
    txtWait->setFrame(false);
    txtWait->setReadOnly(true);
    txtWait->setFocusPolicy(Qt::NoFocus);
    txtWait->setFont(arial(18));
    {
        QPalette pal = txtWait->palette();
        pal.setColor(QPalette::Text, QColor(128, 128, 128));
        pal.setColor(QPalette::Base, DesignBack);
        txtWait->setPalette(pal);
    }
    txtWait->setGeometry(twips(4260, 2190, 7515, 525));
    txtWait->hide();

    frameDownload =
        frame(this, u"frameDownload"_s, u"Download file in corso..."_s, u"Avanzamento"_s, 8.25);
    frameDownload->setGeometry(twips(1650, 2820, 9060, 1080));
    pbDownload = new QProgressBar(frameDownload);
    pbDownload->setObjectName(u"pbDownload"_s);
    pbDownload->setRange(0, 100);
    pbDownload->setValue(0);
    pbDownload->setGeometry(twips(210, 375, 8625, 390));
    frameDownload->hide();

    Panel3D1 = new QFrame(this);
    Panel3D1->setObjectName(u"Panel3D1"_s);
    Panel3D1->setFrameShape(QFrame::StyledPanel);
    Panel3D1->setFrameShadow(QFrame::Raised);
    Panel3D1->setFont(arial(8.25));
    setBack(Panel3D1, DesignBack);
    setTextColour(Panel3D1, QPalette::WindowText, Qt::black);
    Panel3D1->setGeometry(twips(0, 7140, 12645, 2205));
    Panel3D1->setMouseTracking(true);
    Panel3D1->installEventFilter(this);

    fANA = frame(Panel3D1, u"fANA"_s, u"Anagrafica dell'elemento"_s, u"Anagrafica Elemento"_s, 9);
    fANA->setGeometry(twips(90, 120, 8460, 1965));
    const struct
    {
        int index;
        double left;
        const char16_t *caption;
    } headings[] = {{1, 150, u"Codice"}, {0, 1590, u"Descrizione"}, {2, 7080, u"Prezzo"}};
    for (const auto &h : headings) {
        auto *l = new QLabel(QString::fromUtf16(h.caption), fANA);
        l->setObjectName(u"Label1_%1"_s.arg(h.index));
        l->setProperty("tag", QString::fromUtf16(h.caption));
        l->setFont(arial(8.25));
        setTextColour(l, QPalette::WindowText, GreyText);
        l->move(px(h.left), px(240));
        l->adjustSize();
        Label1[h.index] = l;
    }
    const double rowTops[] = {480, 750, 1020, 1290, 1560};
    for (int r = 0; r < 5; ++r) {
        auto box = [&](const QString &name, double left, double width) {
            auto *e = new QLineEdit(fANA);
            e->setObjectName(name);
            e->setReadOnly(true);
            e->setFont(arial(9));
            setTextColour(e, QPalette::Text, GreyText);
            e->setGeometry(twips(left, rowTops[r], width, 285));
            return e;
        };
        testo0[r] = box(u"testo0_%1"_s.arg(r), 120, 1365);
        testo1[r] = box(u"testo1_%1"_s.arg(r), 1590, 5415);
        testo2[r] = box(u"testo2_%1"_s.arg(r), 7080, 1230);
        testo2[r]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }

    const struct
    {
        const char16_t *tag, *icon;
        double left, top;
    } zooms[] = {{u"Zoom +", u"zoom-in", 8670, 405},
                 {u"Zoom -", u"zoom-out", 8670, 885},
                 {u"Ridisegna", u"fit", 8670, 1365}},
      moves[] = {{u"Sposta in alto", u"arrow-up", 9765, 405},
                 {u"Sposta immagine a destra", u"arrow-right", 10260, 885},
                 {u"Sposta in basso", u"arrow-down", 9780, 1365},
                 {u"sposta a sinistra", u"arrow-left", 9300, 885}};
    for (int i = 0; i < 3; ++i) {
        cmdZoom[i] = pictureButton(
            Panel3D1, u"cmdZoom_%1"_s.arg(i), QString::fromUtf16(zooms[i].tag),
            QString::fromUtf16(zooms[i].icon), twips(zooms[i].left, zooms[i].top, 465, 465));
        connect(cmdZoom[i], &QToolButton::clicked, this, [this, i] { cmdZoom_Click(i); });
    }
    for (int i = 0; i < 4; ++i) {
        cmdSposta[i] = pictureButton(
            Panel3D1, u"cmdSposta_%1"_s.arg(i), QString::fromUtf16(moves[i].tag),
            QString::fromUtf16(moves[i].icon), twips(moves[i].left, moves[i].top, 465, 465));
        connect(cmdSposta[i], &QToolButton::clicked, this, [this, i] { cmdSposta_Click(i); });
    }
    cmdStampa = pictureButton(Panel3D1, u"cmdStampa"_s, u"Stampa"_s, u"print"_s,
                              twips(10890, 405, 465, 465));
    connect(cmdStampa, &QToolButton::clicked, this,
            [this] { runStep("print", [this] { cmdStampa_Click(); }); });
    cmdCerca[1] = pictureButton(Panel3D1, u"cmdCerca_1"_s, u"Cerca Esploso"_s, u"search-drawing"_s,
                                twips(11490, 405, 465, 465));
    cmdCerca[0] = pictureButton(Panel3D1, u"cmdCerca_0"_s, u"Cerca Listino"_s,
                                u"search-pricelist"_s, twips(12090, 405, 465, 465));
    for (int i = 0; i < 2; ++i)
        connect(cmdCerca[i], &QToolButton::clicked, this,
                [this, i] { runStep("search", [this, i] { cmdCerca_Click(i); }); });

    lbldoc = new QLabel(u"Documentazione"_s, Panel3D1);
    lbldoc->setObjectName(u"lbldoc"_s);
    lbldoc->setProperty("tag", u"Documentazione"_s);
    lbldoc->setFont(arial(8.25));
    setTextColour(lbldoc, QPalette::WindowText, palette().color(QPalette::Highlight));
    lbldoc->setCursor(Qt::UpArrowCursor);
    lbldoc->setMouseTracking(true);
    lbldoc->move(px(8700), px(1890));
    lbldoc->adjustSize();
    lbldoc->installEventFilter(this);

    Label2 = new QLabel(Panel3D1);
    Label2->setObjectName(u"Label2"_s);
    Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label2->setFont(arial(8.25));
    setTextColour(Label2, QPalette::WindowText, GreyText);
    Label2->setGeometry(twips(10515, 1920, 1815, 225));

    Frame2 = frame(Panel3D1, u"Frame2"_s, u"Scarica tutto"_s, u"Download"_s, 8.25);
    Frame2->setGeometry(twips(10905, 945, 1650, 945));
    cmdDownload = pictureButton(Frame2, u"cmdDownload"_s, u"Download"_s, u"download"_s,
                                twips(120, 300, 630, 510));
    cmdDownload->setIconSize(QSize(24, 24));
    connect(cmdDownload, &QToolButton::clicked, this,
            [this] { runStep("download", [this] { cmdDownload_Click(); }); });
    cmdSetup = pictureButton(Frame2, u"cmdSetup"_s, u"Crea Setup"_s, u"setup"_s,
                             twips(900, 300, 630, 510));
    {
        QIcon icon;
        icon.addFile(u":/kestrix/icons/setup.svg"_s, QSize(), QIcon::Normal);
        icon.addFile(u":/kestrix/icons/setup-disabled.svg"_s, QSize(), QIcon::Disabled);
        cmdSetup->setIcon(icon);
    }
    cmdSetup->setIconSize(QSize(24, 24));
    cmdSetup->setEnabled(false);
    connect(cmdSetup, &QToolButton::clicked, this,
            [this] { runStep("setup", [this] { cmdSetup_Click(); }); });
}

// The constituent controls in form order: what translation and the character set walk over.
QList<QWidget *> xRicambi::constituentControls() const
{
    QList<QWidget *> list{Frame1,  cmbLingua,     Frame3D1,   tvImmagini, xPan, Picture1,
                          txtWait, frameDownload, pbDownload, Panel3D1,   fANA};
    for (QLabel *l : Label1)
        list << l;
    for (auto *rows : {&testo0, &testo1, &testo2})
        for (QLineEdit *e : *rows)
            list << e;
    for (QToolButton *b : cmdZoom)
        list << b;
    for (QToolButton *b : cmdSposta)
        list << b;
    list << cmdStampa << cmdCerca[0] << cmdCerca[1] << lbldoc << Label2 << Frame2 << cmdDownload
         << cmdSetup;
    return list;
}

// ------------------------------------------------------------------------------------------------
// Properties

QColor xRicambi::BackColor() const
{
    return xPan->palette().color(QPalette::Window);
}

void xRicambi::setBackColor(const QColor &c)
{
    setBack(xPan, c);
    emit PropertyChanged(u"BackColor"_s);
}

void xRicambi::setForeColor(int v)
{
    mForeColor = v;
    emit PropertyChanged(u"ForeColor"_s);
}

void xRicambi::setStoredEnabled(bool v)
{
    mEnabled = v;
    emit PropertyChanged(u"Enabled"_s);
}

void xRicambi::setStoredFont(const QFont &f)
{
    mFont = f;
    emit PropertyChanged(u"Font"_s);
}

void xRicambi::setBackStyle(int v)
{
    mBackStyle = v;
    emit PropertyChanged(u"BackStyle"_s);
}

void xRicambi::setBorderStyle(int v)
{
    mBorderStyle = v;
    emit PropertyChanged(u"BorderStyle"_s);
}

void xRicambi::setListino(const QString &v)
{
    mListino = v;
    emit PropertyChanged(u"Listino"_s);
}

void xRicambi::setOffline(bool v)
{
    mOffline = v;
    emit PropertyChanged(u"Offline"_s);
}

QString xRicambi::TitoloProgramma() const
{
    return kx::Mtrad::Translate(u"Titolo Programma"_s, u"Ricambi"_s);
}

QRectF xRicambi::surfaceTwips() const
{
    return mSurface;
}

void xRicambi::readProperties(kx::PropertyBag &bag)
{
    using namespace kx;
    const QFont ambient = parentWidget() ? parentWidget()->font() : QApplication::font();
    runStep("restore ForeColor",
            [&] { mForeColor = bag.read(PropKeys::ForeColor, PropDefaults::ForeColor).toInt(); });
    runStep("restore Enabled",
            [&] { mEnabled = bag.read(PropKeys::Enabled, PropDefaults::Enabled).toBool(); });
    runStep("restore Font", [&] {
        const QVariant v = bag.read(PropKeys::Font, ambient);
        QFont f = ambient;
        if (v.canConvert<QFont>() && v.metaType() == QMetaType::fromType<QFont>())
            f = v.value<QFont>();
        else if (!v.toString().isEmpty() && !f.fromString(v.toString()))
            f = ambient;
        mFont = f;
    });
    runStep("restore BackStyle",
            [&] { mBackStyle = bag.read(PropKeys::BackStyle, PropDefaults::BackStyle).toInt(); });
    runStep("restore BorderStyle", [&] {
        mBorderStyle = bag.read(PropKeys::BorderStyle, PropDefaults::BorderStyle).toInt();
    });
    runStep("restore Listino",
            [&] { mListino = bag.read(PropKeys::Listino, PropDefaults::Listino).toString(); });
    runStep("restore Offline",
            [&] { mOffline = bag.read(PropKeys::Offline, PropDefaults::Offline).toBool(); });
    init();
}

void xRicambi::writeProperties(kx::PropertyBag &bag) const
{
    using namespace kx;
    const QFont ambient = parentWidget() ? parentWidget()->font() : QApplication::font();
    bag.write(PropKeys::BackColor, toSavedColour(BackColor()), PropDefaults::BackColor);
    bag.write(PropKeys::ForeColor, mForeColor, PropDefaults::ForeColor);
    bag.write(PropKeys::Enabled, mEnabled, PropDefaults::Enabled);
    bag.write(PropKeys::Font, mFont, ambient);
    bag.write(PropKeys::BackStyle, mBackStyle, PropDefaults::BackStyle);
    bag.write(PropKeys::BorderStyle, mBorderStyle, PropDefaults::BorderStyle);
    bag.write(PropKeys::Listino, mListino, PropDefaults::Listino);
    bag.write(PropKeys::Offline, mOffline, PropDefaults::Offline);
}

void xRicambi::readProperties(const QVariantMap &saved)
{
    kx::PropertyBag bag(saved);
    readProperties(bag);
}

QVariantMap xRicambi::savedProperties() const
{
    kx::PropertyBag bag;
    writeProperties(bag);
    return bag.values();
}

// ------------------------------------------------------------------------------------------------
// Start-up

void xRicambi::init()
{
    if (mOffline)
        initOffline();
    else
        initOnline();
    initCommon();
}

void xRicambi::initOffline()
{
    auto &ctx = MUtil::context();
    runStep("program name", [&] {
        ctx.ProgName = kx::startup::DefaultProgName;
        if (!mHost) fail("no host");
        const auto v = mHost->hostProperty(u"ProgName"_s);
        if (!v) fail("the host has no ProgName");
        const QString name = v->toString();
        if (!name.isEmpty()) ctx.ProgName = name;
    });
    runStep("character set", [&] {
        ctx.SystemCharset = MUtil::GetSystemCharset();
        MUtil::ApplyCharset(constituentControls());
    });
    runStep("data folder", [&] {
        ctx.DataFolder = SettingsStore::GetSetting(SettingsStore::App, ctx.ProgName, u"Percorso"_s,
                                                   kx::startup::DefaultDataFolder(ctx.ProgName));
    });
    runStep("server link", [&] {
        xSito->AppUrl = ctx.DataFolder;
        xSito->Offline = true;
    });
    runStep("language", [&] {
        const QString def = MUtil::ReadIniValue(u"infogen"_s, u"lingua"_s, u"1"_s);
        kx::lib().CurrentLanguage = wholeNumberOrFail(
            SettingsStore::GetSetting(SettingsStore::App, ctx.ProgName, u"Lingua"_s, def));
    });
    runStep("language section", [&] {
        kx::lib().LanguageSection = u"lingua"_s + QString::number(kx::lib().CurrentLanguage);
    });
    runStep("price list", [&] {
        setListino(kx::startup::ListinoFromSetting(
            SettingsStore::GetSetting(SettingsStore::App, ctx.ProgName, u"Listino"_s, u"0"_s)));
    });
    runStep("offline controls", [&] {
        Frame2->hide();
        cmbLingua->setEnabled(false);
    });
}

void xRicambi::initOnline()
{
    auto &ctx = MUtil::context();
    kx::HostPage *page = mHostPage;
    runStep("hide page elements", [&] {
        if (!page) fail("no host page");
        const auto n = page->childCount();
        if (!n) fail("the page has no form");
        for (int i = 0; i < *n; ++i) {
            const auto id = page->childId(i);
            if (id && (*id == u"lbl"_s || *id == u"setup"_s)) page->hideChild(i);
        }
    });
    runStep("recalc", [&] {
        letEventsRun();
        if (page) page->recalc();
        letEventsRun();
    });
    runStep("character set", [&] {
        ctx.SystemCharset = MUtil::GetSystemCharset();
        MUtil::ApplyCharset(constituentControls());
    });
    runStep("program name", [&] {
        // The title names folders and files: it must not lead out of the data home.
        const auto title = page ? page->title() : std::nullopt;
        ctx.ProgName = kx::startup::SafeProgName(title.value_or(QString()));
    });
    runStep("server address", [&] {
        const auto url = page ? page->url() : std::nullopt;
        if (!url) fail("the page has no address");
        xSito->AppUrl = kx::startup::AppUrlFromPageUrl(*url);
        xSito->Offline = false;
    });
    runStep("data folder", [&] {
        ctx.DataFolder = kx::startup::DefaultDataFolder(ctx.ProgName);
        MUtil::MakeFolder(ctx.DataFolder);
    });
    const QString iniName = ctx.ProgName + u".ini"_s;
    runStep("first INI fetch", [&] {
        if (!QFile::exists(ctx.DataFolder + u'/' + iniName))
            xSito->GetFile(iniName, QString(), true);
    });
    runStep("language", [&] {
        kx::lib().CurrentLanguage =
            wholeNumberOrFail(MUtil::ReadIniValue(u"infogen"_s, u"lingua"_s, u"1"_s));
    });
    runStep("language section", [&] {
        kx::lib().LanguageSection = u"lingua"_s + QString::number(kx::lib().CurrentLanguage);
    });
    runStep("INI refresh", [&] { xSito->GetFile(iniName, QString(), true); });
}

void xRicambi::initCommon()
{
    auto &L = kx::lib();
    runStep("wait text", [&] { ShowWait(QString()); });
    runStep("store language", [&] {
        MUtil::WriteIniValue(u"infogen"_s, u"lingua"_s, QString::number(L.CurrentLanguage),
                             QString());
    });
    mStartupDone = false;
    runStep("translation", [&] { TranslateAll(); });
    runStep("language list", [&] {
        // A second start-up lists the names once, not twice.
        cmbLingua->clear();
        for (int n = 1; n <= 5; ++n) {
            const QString name =
                MUtil::ReadIniValue(u"infogen"_s, u"Des.Lingua "_s + QString::number(n), QString());
            if (!name.isEmpty()) cmbLingua->addItem(name);
        }
    });
    runStep("language selection", [&] {
        const int index = L.CurrentLanguage - 1;
        cmbLingua->setCurrentIndex(index >= 0 && index < cmbLingua->count() ? index : -1);
    });
    ViewScale = 1;
    std::copy(kx::HighlightColours.begin(), kx::HighlightColours.end(), HighlightColours.begin());
    runStep("separators", [&] {
        L.ZoneSeparator = u"|"_s;
        const int code =
            wholeNumberOrFail(MUtil::ReadIniValue(u"infogen"_s, u"sepchar"_s, u" 44"_s));
        if (code < 0 || code > 0xffff) fail("separator code out of range");
        if (code < 256) {
            const QString s = MUtil::DecodeAnsi(QByteArray(1, char(code)));
            L.TokenSeparator = s.isEmpty() ? QChar(code) : s[0];
        } else {
            L.TokenSeparator = QChar(code);
        }
    });
    runStep("drawing list", [&] { LoadDrawingList(); });
    mStartupDone = true;
    runStep("version", [&] {
        Label2->setText(
            kx::startup::VersionCaption(KX_VERSION_MAJOR, KX_VERSION_MINOR, KX_VERSION_PATCH));
    });
    runStep("setup button", [&] { enableSetupButton(); });
}

void xRicambi::enableSetupButton()
{
    const QString active =
        SettingsStore::GetSetting(SettingsStore::App, u"elenco"_s, u"attivo"_s, QString());
    cmdSetup->setEnabled(active == MUtil::context().ProgName);
}

void xRicambi::TranslateAll()
{
    if (!kx::Mtrad::TranslateControls(constituentControls()))
        fail("a control could not be translated");
    // Labels are sized to their texts.
    for (QLabel *l : Label1)
        l->adjustSize();
    lbldoc->adjustSize();
}

void xRicambi::cmbLingua_Click(int index)
{
    auto &L = kx::lib();
    if (!mStartupDone || index < 0 || index + 1 == L.CurrentLanguage) return;
    runStep("clear the view", [&] {
        L.CurrentDrawingKey.clear();
        L.CurrentImageFile.clear();
        Picture1->clearOverlay();
    });
    L.CurrentLanguage = index + 1;
    L.LanguageSection = u"lingua"_s + QString::number(L.CurrentLanguage);
    runStep("store language", [&] {
        MUtil::WriteIniValue(u"infogen"_s, u"lingua"_s, QString::number(L.CurrentLanguage),
                             QString());
    });
    runStep("translation", [&] { TranslateAll(); });
    runStep("drawing list", [&] { LoadDrawingList(); });
    runStep("clear drawing", [&] { ClearDrawing(); });
}

// ------------------------------------------------------------------------------------------------
// Drawing list

bool xRicambi::LoadDrawingList()
{
    const QString answer = xSito->RichiediDati(u"ELENCOIMMAGINI"_s);
    tvImmagini->clear();
    mNodes.clear();
    xmlRecordset rs;
    rs.Carica(answer);
    const int n = rs.nrRighe();
    std::optional<QString> current; // no category opened yet
    QTreeWidgetItem *currentNode = nullptr;
    for (int i = 0; i < n; ++i) {
        rs.riga = i;
        const QString code = rs.GetCampo(u"CODICE"_s);
        if (code.isEmpty()) continue;
        QString cat = rs.GetCampo(u"CAT"_s);
        if (cat.isEmpty()) cat = u"..."_s;
        if (!current || cat != *current) {
            current = cat;
            const QString key = CategoryPrefix + cat;
            // A category that comes back gathers its drawings under its first node.
            currentNode = mNodes.value(key);
            if (!currentNode) {
                currentNode = new QTreeWidgetItem(tvImmagini, {rs.GetCampo(u"DES"_s)});
                currentNode->setData(0, Qt::UserRole, key);
                mNodes.insert(key, currentNode);
            }
        }
        if (mNodes.contains(code)) {
            qWarning("xRicambi: drawing list stops at the repeated key %s", qUtf8Printable(code));
            return false;
        }
        auto *node = new QTreeWidgetItem(currentNode, {code});
        node->setData(0, Qt::UserRole, code);
        mNodes.insert(code, node);
    }
    return true;
}

void xRicambi::tvImmagini_NodeClick(QTreeWidgetItem *node)
{
    if (!node) return;
    const QString key = node->data(0, Qt::UserRole).toString();
    auto &L = kx::lib();
    if (!key.startsWith(CategoryPrefix)) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        runStep("load drawing", [&] { LoadDrawing(key); });
        runStep("wait text", [&] { ShowWait(QString()); });
        QApplication::restoreOverrideCursor();
        letEventsRun();
        tvImmagini->setFocus();
    } else {
        L.CurrentDrawingKey.clear();
        L.CurrentImageFile.clear();
        mHover->reset();
        Picture1->clearOverlay();
        Picture1->hide();
    }
}

// ------------------------------------------------------------------------------------------------
// Drawing loading and display

void xRicambi::LoadDrawing(const QString &key)
{
    auto &L = kx::lib();
    const QString folder = MUtil::context().DataFolder;
    L.zones.reset();
    // No stale outline indices may reach the new drawing.
    mHover->reset();
    Picture1->clearOverlay();
    Picture1->hide();
    letEventsRun();
    L.CurrentDrawingKey = key;
    L.CurrentImageFile.clear();

    xmlRecordset rs;
    runStep("drawing record", [&] {
        rs.Carica(xSito->RichiediDati(u"DATIIMMAGINE"_s, {u"CODICE"_s, key}));
    });
    if (rs.nrRighe() <= 0) return;
    rs.riga = 0;
    runStep("picture name", [&] {
        ImageFile = trimRightBlanks(rs.GetCampo(u"IMMAGINE"_s));
        L.CurrentImageFile = ImageFile;
    });

    // A name from the server never leads out of the data folder.
    bool fetched = false;
    runStep("fetch picture", [&] {
        fetched =
            kx::startup::IsPlainFileName(ImageFile) && xSito->GetFile(ImageFile, QString(), false);
    });
    if (!fetched) {
        // The placeholder; a drawing shown this way has no zones.
        L.CurrentImageFile = u"null.jpg"_s;
        runStep("fetch placeholder", [&] { xSito->GetFile(u"null.jpg"_s, QString(), false); });
        Picture1->clearOverlay();
        if (!Image1->open(folder + u"/null.jpg"_s)) Image1->clear();
        ImageWidth = float(kx::PxToTwips(Image1->naturalSize().width()));
        ImageHeight = float(kx::PxToTwips(Image1->naturalSize().height()));
        refit(false);
        Picture1->show();
        return;
    }

    bool loaded = Image1->open(folder + u'/' + ImageFile);
    if (!loaded) Image1->clear();
    ImageWidth = float(kx::PxToTwips(Image1->naturalSize().width()));
    ImageHeight = float(kx::PxToTwips(Image1->naturalSize().height()));
    if (const auto fit = kx::FitScale(mLayout->xPan.Width, mLayout->xPan.Height, ImageWidth,
                                      ImageHeight, true)) {
        ViewScale = FitScale = *fit;
    } else {
        loaded = false;
    }
    const QRectF geom(0, 0, double(ImageWidth) * ViewScale, double(ImageHeight) * ViewScale);
    // Decode once at the displayed size, before the surface shows.
    if (loaded)
        loaded = Image1->prepare(QSize(px(geom.width()), px(geom.height())) *
                                 Picture1->devicePixelRatioF());
    placeSurface(geom);
    Picture1->show();
    if (!loaded) return; // not a readable picture: no zones, no prices

    const QString memo = trimRightBlanks(rs.GetCampo(u"MEMO"_s));
    if (!memo.isEmpty()) {
        runStep("zones", [&] {
            const QString codes = kx::LoadZones(L.zones, memo, L.ZoneSeparator, L.TokenSeparator);
            if (!codes.isEmpty()) LoadZonePrices(codes);
        });
    }
    PaintDrawing();
}

void xRicambi::LoadZonePrices(const QString &codeList)
{
    xmlRecordset rs;
    rs.Carica(xSito->RichiediDati(u"ELENCOARTICOLI"_s,
                                  {u"LISTINO"_s, mListino, u"ARTICOLI"_s, codeList}));
    kx::ApplyZonePrices(kx::lib().zones, rs);
}

void xRicambi::placeSurface(const QRectF &geomTwips)
{
    mSurface = geomTwips;
    Picture1->setGeometry(px(geomTwips.left()), px(geomTwips.top()),
                          std::max(0, px(geomTwips.width())), std::max(0, px(geomTwips.height())));
    Picture1->clearOverlay();
}

void xRicambi::refit(bool limitToOne)
{
    const auto fit = kx::FitScale(mLayout->xPan.Width, mLayout->xPan.Height, ImageWidth,
                                  ImageHeight, limitToOne);
    if (fit) ViewScale = FitScale = *fit;
    placeSurface(QRectF(0, 0, double(ImageWidth) * ViewScale, double(ImageHeight) * ViewScale));
    PaintDrawing();
}

void xRicambi::PaintDrawing()
{
    // The surface paints the held picture scaled to its size; a repaint shows no outlines.
    Picture1->clearOverlay();
    Picture1->update();
}

void xRicambi::ClearDrawing()
{
    auto &L = kx::lib();
    L.CurrentDrawingKey.clear();
    L.CurrentImageFile.clear();
    mHover->reset();
    Picture1->hide();
    Picture1->clearOverlay();
    Image1->clear();
    PaintDrawing();
}

void xRicambi::ShowWait(const QString &text)
{
    if (text.isEmpty()) {
        txtWait->hide();
        return;
    }
    txtWait->setText(text);
    txtWait->show();
    txtWait->raise();
    letEventsRun();
}

void xRicambi::drawZone(int16_t index, QRgb colour)
{
    Picture1->drawZone(kx::lib().zones, index, colour);
}

void xRicambi::pointerMove(float x, float y)
{
    runStep("hover", [&] { kx::PointerMove(*mHover, kx::lib().zones, x, y, *mSink); });
}

// ------------------------------------------------------------------------------------------------
// Zoom, pan and layout

void xRicambi::cmdZoom_Click(int index)
{
    runStep("zoom", [&] {
        kx::ViewState view{ViewScale, FitScale, ImageWidth, ImageHeight};
        kx::SurfaceGeom g{mSurface.left(), mSurface.top(), mSurface.width(), mSurface.height()};
        kx::Zoom(index, view, g);
        if (index == 0 &&
            (kx::TwipsToPx(g.Width) > MaxSurfacePx || kx::TwipsToPx(g.Height) > MaxSurfacePx))
            return; // as far as a window can grow
        ViewScale = view.ViewScale;
        FitScale = view.FitScale;
        placeSurface(QRectF(g.Left, g.Top, g.Width, g.Height));
        PaintDrawing();
    });
}

void xRicambi::cmdSposta_Click(int index)
{
    runStep("pan", [&] {
        const kx::ViewState view{ViewScale, FitScale, ImageWidth, ImageHeight};
        kx::SurfaceGeom g{mSurface.left(), mSurface.top(), mSurface.width(), mSurface.height()};
        kx::Pan(index, view, g);
        placeSurface(QRectF(g.Left, g.Top, g.Width, g.Height));
        PaintDrawing();
    });
}

void xRicambi::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    runStep("layout", [&] {
        const kx::ControlLayout l =
            kx::Layout(kx::PxToTwips(width()), kx::PxToTwips(height()), *mLayout);
        *mLayout = l;
        auto place = [](QWidget *w, const kx::TwipRect &r) {
            w->setGeometry(twips(r.Left, r.Top, r.Width, r.Height));
        };
        place(Frame1, l.Frame1);
        place(Panel3D1, l.Panel3D1);
        place(Frame3D1, l.Frame3D1);
        place(tvImmagini, l.tvImmagini);
        place(xPan, l.xPan);
        place(txtWait, l.txtWait);
    });
    letEventsRun();
    if (!kx::lib().CurrentImageFile.isEmpty()) runStep("refit", [&] { refit(true); });
}

void xRicambi::xSito_OnDownload(const QString &NomeFile)
{
    runStep("download notice", [&] { ShowWait(u"download "_s + NomeFile + u" ... "_s); });
}

bool xRicambi::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == tvImmagini && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            tvImmagini_NodeClick(tvImmagini->currentItem());
            return true;
        }
    } else if (event->type() == QEvent::MouseMove) {
        if (watched == lbldoc) {
            runStep("link hover", [&] { lbldoc_MouseMove(); });
            return true;
        }
        if (watched == Panel3D1) runStep("panel hover", [&] { Panel3D1_MouseMove(); });
    } else if (watched == lbldoc && event->type() == QEvent::MouseButtonRelease) {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() == Qt::LeftButton && lbldoc->rect().contains(me->position().toPoint())) {
            runStep("documentation", [&] { lbldoc_Click(); });
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ------------------------------------------------------------------------------------------------
extern "C" QWidget *kestrix_create(const char *progId, QWidget *parent)
{
    if (!progId || QString::fromUtf8(progId).compare(QLatin1StringView(xRicambi::ProgId),
                                                     Qt::CaseInsensitive) != 0)
        return nullptr;
    return new xRicambi(parent);
}
