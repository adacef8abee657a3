/*
 * Builds every control of the viewer's form in code: each widget is made a child of the owner or
 * of a frame, placed at its design rectangle given in twips and turned into pixels, and given a
 * font from the Arial family, the design background or grey text, and a "tag" property. The
 * constructor runs the builders in a fixed order, and Panel3D1 is created before the four builders
 * that parent their controls onto it. filterTree keeps an index of the tree's items, rebuilt at
 * the first call after resetTreeFilter. It also remembers which categories were open, so clearing
 * the filter can restore them.
 */
#include "control/view/ViewerForm.h"

#include "control/core/ViewMath.h"
#include "control/view/DrawingSurface.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace kx::view {

namespace {

// The grey shared by frame captions, headings and part-row text.
const QColor GreyText(130, 130, 130);

QFont arial(double points)
{
    QFont f;
    // Arial, else a face with its metrics (fontconfig's substitutes for it), so as many
    // characters fit as the design expects; DejaVu Sans is wider.
    f.setFamilies({u"Arial"_s, u"Liberation Sans"_s, u"Arimo"_s, u"DejaVu Sans"_s});
    f.setPointSizeF(points);
    return f;
}

// The icon path is built from `icon`, so "zoom-in" loads ":/kestrix/icons/zoom-in.svg".
// Qt::TabFocus lets the button take the focus by Tab only, not by a click.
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

// An empty `tag` sets no "tag" property at all.
QGroupBox *frame(QWidget *parent, const QString &name, const QString &caption, const QString &tag,
                 double fontPt)
{
    auto *g = new QGroupBox(caption, parent);
    g->setObjectName(name);
    if (!tag.isEmpty()) g->setProperty("tag", tag);
    g->setFont(arial(fontPt));
    ViewerForm::SetBack(g, ViewerForm::DesignBack);
    ViewerForm::SetTextColour(g, QPalette::WindowText, GreyText);
    return g;
}

} // namespace

// Rounds to the nearest pixel, so small sizes can round to the same pixel count.
int ViewerForm::Px(double twips)
{
    return qRound(TwipsToPx(twips));
}

QRect ViewerForm::Twips(double left, double top, double width, double height)
{
    // Only width and height are clamped to zero; a negative left or top passes through unchanged.
    return QRect(Px(left), Px(top), std::max(0, Px(width)), std::max(0, Px(height)));
}

void ViewerForm::SetTextColour(QWidget *w, QPalette::ColorRole role, const QColor &c)
{
    QPalette pal = w->palette();
    pal.setColor(role, c);
    // The disabled colour is the same colour made lighter by a factor of 1.3.
    pal.setColor(QPalette::Disabled, role, c.lighter(130));
    w->setPalette(pal);
}

void ViewerForm::SetBack(QWidget *w, const QColor &c)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, c);
    w->setPalette(pal);
    // Without auto-fill, a child widget does not paint its Window role, and the colour would not
    // show.
    w->setAutoFillBackground(true);
}

// The owner gets the design background and an 8.25 pt font, which children that set no font
// inherit.
ViewerForm::ViewerForm(QWidget *owner)
{
    SetBack(owner, DesignBack);
    owner->setFont(arial(8.25));
    buildLists(owner);
    buildView(owner);
    buildProgress(owner);

    // Panel3D1 has to exist before buildDetails, buildViewButtons, buildLinks and
    // buildDownloadFrame, because they use it as their parent.
    Panel3D1 = new QFrame(owner);
    Panel3D1->setObjectName(u"Panel3D1"_s);
    Panel3D1->setFrameShape(QFrame::StyledPanel);
    Panel3D1->setFrameShadow(QFrame::Raised);
    Panel3D1->setFont(arial(8.25));
    SetBack(Panel3D1, DesignBack);
    SetTextColour(Panel3D1, QPalette::WindowText, Qt::black);
    Panel3D1->setGeometry(Twips(0, 7140, 12645, 2205));
    Panel3D1->setMouseTracking(true);
    buildDetails();
    buildViewButtons();
    // The documentation link takes the owner palette's Highlight colour.
    buildLinks(owner->palette().color(QPalette::Highlight));
    buildDownloadFrame();
}

// The language frame and the drawing-list frame.
void ViewerForm::buildLists(QWidget *owner)
{
    Frame1 = frame(owner, u"Frame1"_s, u"Lingua"_s, u"Lingua"_s, 8.25);
    Frame1->setGeometry(Twips(0, 0, 3675, 765));
    cmbLingua = new QComboBox(Frame1);
    cmbLingua->setObjectName(u"cmbLingua"_s);
    cmbLingua->setEditable(false);
    cmbLingua->setFont(arial(9));
    SetTextColour(cmbLingua, QPalette::ButtonText, GreyText);
    SetTextColour(cmbLingua, QPalette::Text, GreyText);
    cmbLingua->setGeometry(Twips(150, 270, 3375, 345));

    Frame3D1 =
        frame(owner, u"Frame3D1"_s, u"Elenco disegni esplosi"_s, u"Elenco disegni esplosi"_s, 8.25);
    Frame3D1->setGeometry(Twips(30, 780, 3675, 6345));
    txtFiltro = new QLineEdit(Frame3D1);
    txtFiltro->setObjectName(u"txtFiltro"_s);
    txtFiltro->setFont(arial(9));
    txtFiltro->setClearButtonEnabled(true);
    tvImmagini = new QTreeWidget(Frame3D1);
    tvImmagini->setObjectName(u"tvImmagini"_s);
    tvImmagini->setFont(arial(9));
    tvImmagini->setHeaderHidden(true);
    tvImmagini->setColumnCount(1);
    tvImmagini->setRootIsDecorated(true);
    tvImmagini->setUniformRowHeights(true);
    tvImmagini->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A click opens or closes a category; a double click is one click (the view reports no
    // click for its second press), so it must not toggle the category once more.
    tvImmagini->setExpandsOnDoubleClick(false);
    // The filter box and the tree share this one design rectangle; placeTree splits it between
    // them.
    placeTree(Twips(150, 330, 3345, 5865));
}

void ViewerForm::placeTree(const QRect &designPlace)
{
    // The filter box is 345 twips high and sits 45 twips above the tree, and the tree gets the
    // rest. For the design place 5865 twips high, the tree is Px(5865) − Px(345) − Px(45) pixels
    // high, never below 0.
    const int box = Px(345), gap = Px(45);
    txtFiltro->setGeometry(designPlace.x(), designPlace.y(), designPlace.width(), box);
    tvImmagini->setGeometry(designPlace.x(), designPlace.y() + box + gap, designPlace.width(),
                            std::max(0, designPlace.height() - box - gap));
}

void ViewerForm::resetTreeFilter()
{
    // Clearing the index makes the next filterTree index the newly filled tree. The blocker keeps
    // clear() from emitting textChanged, so clearing the box starts no filter pass.
    mTreeIndex.clear();
    mFiltering = false;
    const QSignalBlocker quiet(txtFiltro);
    txtFiltro->clear();
}

void ViewerForm::filterTree(const QString &text)
{
    const QString needle = text.trimmed();
    // Only top-level items and their direct children are indexed; any deeper item is never hidden
    // or shown by the filter.
    if (mTreeIndex.empty()) {
        // Drawings hang under their categories, one level deep (the drawing list's rule).
        for (int t = 0; t < tvImmagini->topLevelItemCount(); ++t) {
            QTreeWidgetItem *top = tvImmagini->topLevelItem(t);
            TreeCategory c{top, top->text(0), top->isExpanded(), {}};
            c.drawings.reserve(size_t(top->childCount()));
            for (int d = 0; d < top->childCount(); ++d)
                c.drawings.emplace_back(top->child(d), top->child(d)->text(0));
            mTreeIndex.push_back(std::move(c));
        }
    }
    // The open or closed state is saved only on the step from no filter to a filter. Later
    // keystrokes therefore do not overwrite it with the state the filter itself produced.
    if (!needle.isEmpty() && !mFiltering) {
        for (TreeCategory &c : mTreeIndex)
            c.expandedBefore = c.node->isExpanded();
    }
    // One layout and one paint for the whole pass; only the rows that change are touched.
    tvImmagini->setUpdatesEnabled(false);
    for (TreeCategory &c : mTreeIndex) {
        // When a category's description matches, all of its drawings show, whatever their codes.
        const bool wholeCategory = needle.isEmpty() || c.text.contains(needle, Qt::CaseInsensitive);
        bool any = false;
        for (const auto &[node, code] : c.drawings) {
            const bool show = wholeCategory || code.contains(needle, Qt::CaseInsensitive);
            // setHidden runs only when the state really changes, so rows that stay as they are
            // cause no work.
            if (node->isHidden() == show) node->setHidden(!show);
            any = any || show;
        }
        const bool showCategory = wholeCategory || any;
        if (c.node->isHidden() == showCategory) c.node->setHidden(!showCategory);
        // While filtering, a category is opened only if at least one of its drawings shows. With
        // an empty needle, it goes back to the state saved before the filter.
        const bool expand = needle.isEmpty() ? c.expandedBefore : any;
        // If no filter was active and none is now, the user's open and closed categories are left
        // alone. Typing "ab" and then deleting it still restores them, because mFiltering is still
        // true on the empty pass.
        if ((mFiltering || !needle.isEmpty()) && c.node->isExpanded() != expand)
            c.node->setExpanded(expand);
    }
    // This is updated only after the loop, because the expansion test above needs the state of the
    // previous pass.
    mFiltering = !needle.isEmpty();
    tvImmagini->setUpdatesEnabled(true);
    // The current item is scrolled into view only if it is still shown.
    if (QTreeWidgetItem *current = tvImmagini->currentItem(); current && !current->isHidden())
        tvImmagini->scrollToItem(current);
}

// The drawing view with its surface, and the wait text over it.
void ViewerForm::buildView(QWidget *owner)
{
    // xPan is the drawing view. Picture1, the drawing surface inside it, stays hidden until a
    // drawing is shown.
    xPan = new QFrame(owner);
    xPan->setObjectName(u"xPan"_s);
    xPan->setFrameShape(QFrame::NoFrame);
    SetBack(xPan, DesignBack);
    xPan->setGeometry(Twips(3690, 0, 8985, 7125));
    Picture1 = new DrawingSurface(xPan);
    Picture1->setObjectName(u"Picture1"_s);
    Picture1->setGeometry(Twips(510, 510, 1785, 1005));
    Picture1->hide();

    // The wait text is a read-only line edit that never takes the focus, laid over the view at an
    // 18 pt size.
    txtWait = new QLineEdit(u"..."_s, owner);
    txtWait->setObjectName(u"txtWait"_s);
    txtWait->setFrame(false);
    txtWait->setReadOnly(true);
    txtWait->setFocusPolicy(Qt::NoFocus);
    txtWait->setFont(arial(18));
    QPalette pal = txtWait->palette();
    pal.setColor(QPalette::Text, QColor(128, 128, 128));
    pal.setColor(QPalette::Base, DesignBack);
    txtWait->setPalette(pal);
    txtWait->setGeometry(Twips(4260, 2190, 7515, 525));
    txtWait->hide();
}

// The progress frame of download all.
void ViewerForm::buildProgress(QWidget *owner)
{
    frameDownload =
        frame(owner, u"frameDownload"_s, u"Download file in corso..."_s, u"Avanzamento"_s, 8.25);
    frameDownload->setGeometry(Twips(1650, 2820, 9060, 1500));
    pbDownload = new QProgressBar(frameDownload);
    pbDownload->setObjectName(u"pbDownload"_s);
    // The bar runs from 0 to 100.
    pbDownload->setRange(0, 100);
    pbDownload->setValue(0);
    pbDownload->setGeometry(Twips(210, 375, 8625, 390));
    lblDownload = new QLabel(frameDownload);
    lblDownload->setObjectName(u"lblDownload"_s);
    lblDownload->setFont(arial(8.25));
    SetTextColour(lblDownload, QPalette::WindowText, GreyText);
    lblDownload->setGeometry(Twips(210, 900, 7000, 390));
    cmdAnnulla = new QToolButton(frameDownload);
    cmdAnnulla->setObjectName(u"cmdAnnulla"_s);
    cmdAnnulla->setProperty("tag", u"Annulla"_s);
    cmdAnnulla->setText(u"Annulla"_s);
    cmdAnnulla->setFont(arial(8.25));
    cmdAnnulla->setGeometry(Twips(7335, 870, 1500, 450));
    // The progress frame starts hidden.
    frameDownload->hide();
}

// The part details: three headings over five rows of code, description and price.
void ViewerForm::buildDetails()
{
    fANA = frame(Panel3D1, u"fANA"_s, u"Anagrafica dell'elemento"_s, u"Anagrafica Elemento"_s, 9);
    fANA->setGeometry(Twips(90, 120, 8460, 1965));
    // Each heading's index is its slot in Label1 and its object-name suffix, and it is not its
    // place in this table. "Codice" goes to Label1[1], and "Descrizione" goes to Label1[0].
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
        SetTextColour(l, QPalette::WindowText, GreyText);
        l->move(Px(h.left), Px(240));
        // Only the position comes from the design; the size follows the caption's text.
        l->adjustSize();
        Label1[size_t(h.index)] = l;
    }
    // The five rows start 270 twips apart, and each box is 285 twips high.
    const double rowTops[] = {480, 750, 1020, 1290, 1560};
    for (size_t r = 0; r < 5; ++r) {
        // The lambda captures `r` by reference, so "testo0_%1" becomes "testo0_0" through
        // "testo0_4" as the loop runs.
        auto box = [&](const QString &name, double left, double width,
                       kx::ui::PartRowBox::Fit fit) {
            auto *e = new kx::ui::PartRowBox(fit, fANA);
            e->setObjectName(name.arg(r));
            e->setFont(arial(9));
            SetTextColour(e, QPalette::Text, GreyText);
            e->setGeometry(Twips(left, rowTops[r], width, 285));
            return e;
        };
        testo0[r] = box(u"testo0_%1"_s, 120, 1365, kx::ui::PartRowBox::Fit::CutAtEnd);
        testo1[r] = box(u"testo1_%1"_s, 1590, 5415, kx::ui::PartRowBox::Fit::CutAtEnd);
        // The price boxes use Fit::Whole and right alignment, while code and description use
        // Fit::CutAtEnd.
        testo2[r] = box(u"testo2_%1"_s, 7080, 1230, kx::ui::PartRowBox::Fit::Whole);
        testo2[r]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
}

// Zoom, pan, print and the two searches.
void ViewerForm::buildViewButtons()
{
    // The table order fixes each button's index: cmdZoom runs in, out, fit, and cmdSposta runs up,
    // right, down, left. These indices are what the click handlers pass on.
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
    for (size_t i = 0; i < 3; ++i)
        cmdZoom[i] = pictureButton(
            Panel3D1, u"cmdZoom_%1"_s.arg(i), QString::fromUtf16(zooms[i].tag),
            QString::fromUtf16(zooms[i].icon), Twips(zooms[i].left, zooms[i].top, 465, 465));
    for (size_t i = 0; i < 4; ++i)
        cmdSposta[i] = pictureButton(
            Panel3D1, u"cmdSposta_%1"_s.arg(i), QString::fromUtf16(moves[i].tag),
            QString::fromUtf16(moves[i].icon), Twips(moves[i].left, moves[i].top, 465, 465));
    cmdStampa = pictureButton(Panel3D1, u"cmdStampa"_s, u"Stampa"_s, u"print"_s,
                              Twips(10890, 405, 465, 465));
    // cmdCerca_1 is created before cmdCerca_0, so in Qt's default tab order, which follows
    // creation, it comes first.
    cmdCerca[1] = pictureButton(Panel3D1, u"cmdCerca_1"_s, u"Cerca Esploso"_s, u"search-drawing"_s,
                                Twips(11490, 405, 465, 465));
    cmdCerca[0] = pictureButton(Panel3D1, u"cmdCerca_0"_s, u"Cerca Listino"_s,
                                u"search-pricelist"_s, Twips(12090, 405, 465, 465));
}

// The documentation link and the version label.
void ViewerForm::buildLinks(const QColor &linkColour)
{
    lbldoc = new QLabel(u"Documentazione"_s, Panel3D1);
    lbldoc->setObjectName(u"lbldoc"_s);
    lbldoc->setProperty("tag", u"Documentazione"_s);
    lbldoc->setFont(arial(8.25));
    SetTextColour(lbldoc, QPalette::WindowText, linkColour);
    lbldoc->setCursor(Qt::UpArrowCursor);
    // Mouse tracking makes pointer moves reach event filters without a button held.
    lbldoc->setMouseTracking(true);
    lbldoc->move(Px(8700), Px(1890));
    lbldoc->adjustSize();

    Label2 = new QLabel(Panel3D1);
    Label2->setObjectName(u"Label2"_s);
    Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label2->setFont(arial(8.25));
    SetTextColour(Label2, QPalette::WindowText, GreyText);
    Label2->setGeometry(Twips(10515, 1920, 1815, 225));
}

// "Scarica tutto": the download and setup buttons.
void ViewerForm::buildDownloadFrame()
{
    Frame2 = frame(Panel3D1, u"Frame2"_s, u"Scarica tutto"_s, u"Download"_s, 8.25);
    Frame2->setGeometry(Twips(10905, 945, 1650, 945));
    cmdDownload = pictureButton(Frame2, u"cmdDownload"_s, u"Download"_s, u"download"_s,
                                Twips(120, 300, 630, 510));
    // The two download-frame buttons use a 24-pixel icon instead of pictureButton's 20.
    cmdDownload->setIconSize(QSize(24, 24));
    cmdSetup = pictureButton(Frame2, u"cmdSetup"_s, u"Crea Setup"_s, u"setup"_s,
                             Twips(900, 300, 630, 510));
    // This icon replaces the one pictureButton set and adds its own image for the disabled state.
    QIcon icon;
    icon.addFile(u":/kestrix/icons/setup.svg"_s, QSize(), QIcon::Normal);
    icon.addFile(u":/kestrix/icons/setup-disabled.svg"_s, QSize(), QIcon::Disabled);
    cmdSetup->setIcon(icon);
    cmdSetup->setIconSize(QSize(24, 24));
    // The setup button starts disabled.
    cmdSetup->setEnabled(false);
}

QList<QWidget *> ViewerForm::constituentControls() const
{
    QList<QWidget *> list{Frame1,  cmbLingua,     Frame3D1,   tvImmagini, xPan, Picture1,
                          txtWait, frameDownload, pbDownload, Panel3D1,   fANA};
    for (QLabel *l : Label1)
        list << l;
    // The part boxes are added column by column: all five code boxes, then all five description
    // boxes, then all five price boxes.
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

} // namespace kx::view
