// The viewer widget end to end, headless: start-up, drawing list, drawing display, hover, zoom,
// pan and layout, offline on hand-made and demo data folders and online against kestrix-server.
#include "TestSupport.h"
#include "ViewerFixture.h"
#include "control/core/HoverPass.h"
#include "control/core/Mtrad.h"
#include "control/core/PropertyBag.h"
#include "control/core/ViewerState.h"
#include "control/data/xmlRecordset.h"
#include "control/link/xHttp.h"
#include "control/ui/UiServices.h"
#include "util/MUtil.h"
#include "util/SettingsStore.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace kxtest;
using namespace Qt::StringLiterals;

namespace {

TempHome *gHome = nullptr;

// Answers every dialog at once and keeps the texts, so a test sees what the user would.
struct RecordingUi : kx::ui::UiServices
{
    QStringList messages;
    int messageBox(QWidget *, const QString &text, int, const QString &) override
    {
        messages << text;
        return kx::ui::Mb::AnswerOK;
    }
    QString browseForFolder(const QString &, QWidget *, const QString &) override { return {}; }
};
RecordingUi *gUi = nullptr;

QString screensDir()
{
    const QString dir = kxtest::binaryDir() + u"/screens"_s;
    QDir().mkpath(dir);
    return dir;
}

void saveScreen(QWidget *w, const QString &name)
{
    w->grab().save(screensDir() + u'/' + name + u".png"_s);
}

template <typename T> T *child(QWidget *w, const QString &name)
{
    T *c = w->findChild<T *>(name);
    EXPECT_NE(c, nullptr) << qPrintable(name);
    return c;
}

// A hand-made offline catalogue "<name>" in the default data folder.
struct HandMade
{
    QString name, folder;

    explicit HandMade(const QString &progName, const QByteArray &menu = {}) : name(progName)
    {
        folder = gHome->dataHome() + u"/Quarvel/"_s + name;
        QDir(folder).removeRecursively();
        const QByteArray defaultMenu =
            "<DATI><R><CODICE>D1</CODICE><CAT>MOT</CAT><DES>Motore</DES></R>"
            "<R><CODICE>D2</CODICE><CAT>MOT</CAT><DES>Motore</DES></R>"
            "<R><CODICE>D3</CODICE><CAT>TRA</CAT><DES>Trasmissione</DES></R>"
            "<R><CODICE>D4</CODICE><CAT>TRA</CAT><DES>Trasmissione</DES></R>"
            "<R><CODICE>D9</CODICE><CAT>TRA</CAT><DES>Trasmissione</DES></R></DATI>";
        writeFile(folder + u"/menu.xml"_s, menu.isEmpty() ? defaultMenu : menu);
        // D1: two places of K-1 (one written in lower case) and one K-2; D2: picture missing;
        // D3: a picture name that tries to leave the folder.
        writeFile(folder + u"/immagini.xml"_s,
                  "<DATI><R><CODICE>D1</CODICE><IMMAGINE>d1.png  </IMMAGINE><MEMO>"
                  "5,100;100,500;100,500;400,100;400,100;100,K-1|"
                  "5,1200;1200,1700;1200,1700;1600,1200;1600,1200;1200,k-1|"
                  "5,700;1400,1000;1400,1000;1800,700;1800,700;1400,K-2</MEMO></R>"
                  "<R><CODICE>D2</CODICE><IMMAGINE>absent.png</IMMAGINE>"
                  "<MEMO>5,1;1,9;1,9;9,1;9,1;1,X</MEMO></R>"
                  "<R><CODICE>D3</CODICE><IMMAGINE>../escape.png</IMMAGINE><MEMO></MEMO></R>"
                  "<R><CODICE>D4</CODICE><IMMAGINE>bad.png</IMMAGINE>"
                  "<MEMO>5,1;1,9;1,9;9,1;9,1;1,K-1</MEMO></R>"
                  "</DATI>");
        writeFile(folder + u"/articoli.xml"_s,
                  "<DATI><R><COD>K-1</COD><DES>Vite M6</DES><PR>12,50</PR></R>"
                  "<R><COD>K-2</COD><DES>Dado M6</DES><PR>3.2</PR></R></DATI>");
        writeFile(folder + u'/' + name + u".ini"_s,
                  "[infogen]\nlingua=1\nDes.Lingua 1=Italiano\nDes.Lingua 3=Deutsch\n"
                  "[lingua1]\nElenco disegni esplosi=Disegni\n"
                  "[lingua2]\nElenco disegni esplosi=Zeichnungen\n");
        lineArt(800, 600).save(folder + u"/d1.png"_s);
        writeFile(folder + u"/bad.png"_s, "this is no picture");
        lineArt(200, 150).save(folder + u"/null.jpg"_s, "JPEG");
        lineArt(300, 300).save(gHome->dataHome() + u"/Quarvel/escape.png"_s);
    }
};

std::unique_ptr<xRicambi> startOffline(kx::Host &host, const QString &listino = u"0"_s)
{
    auto v = std::make_unique<xRicambi>();
    v->setHost(&host);
    v->show();
    v->readProperties(QVariantMap{{u"Offline"_s, true}, {u"Listino"_s, listino}});
    return v;
}

} // namespace

TEST(Viewer, OfflineStartUpFollowsSettingsAndCatalogue)
{
    HandMade cat(u"Officina"_s);
    SettingsStore::SaveSetting(SettingsStore::App, cat.name, u"Listino"_s, u"007"_s);
    SettingsStore::SaveSetting(SettingsStore::App, u"elenco"_s, u"attivo"_s, cat.name);
    TestHost host(cat.name);
    auto v = startOffline(host);

    EXPECT_TRUE(v->startupDone());
    EXPECT_EQ(MUtil::context().ProgName, cat.name);
    EXPECT_EQ(MUtil::context().DataFolder, cat.folder);
    EXPECT_EQ(v->Listino(), u"7"_s);
    EXPECT_EQ(v->site()->AppUrl, cat.folder);
    EXPECT_TRUE(v->site()->Offline);

    // Names for languages 1 and 3 only: two entries, the first selected, the list locked offline.
    auto *cmb = child<QComboBox>(v.get(), u"cmbLingua"_s);
    ASSERT_EQ(cmb->count(), 2);
    EXPECT_EQ(cmb->itemText(1), u"Deutsch"_s);
    EXPECT_EQ(cmb->currentIndex(), 0);
    EXPECT_FALSE(cmb->isEnabled());
    EXPECT_TRUE(child<QGroupBox>(v.get(), u"Frame2"_s)->isHidden());

    // Captions from the language section, tool tips from tags written back as keys.
    EXPECT_EQ(child<QGroupBox>(v.get(), u"Frame3D1"_s)->title(), u"Disegni"_s);
    EXPECT_EQ(child<QToolButton>(v.get(), u"cmdZoom_0"_s)->toolTip(), u"Zoom +"_s);
    EXPECT_EQ(
        MUtil::ProfileRead(cat.folder + u"/Officina.ini"_s, u"lingua1"_s, u"sposta a sinistra"_s),
        u"sposta a sinistra"_s);
    EXPECT_EQ(MUtil::ProfileRead(cat.folder + u"/Officina.ini"_s, u"infogen"_s, u"sepchar"_s),
              u"44"_s);
    EXPECT_EQ(child<QLabel>(v.get(), u"Label2"_s)->text(), u" v. 1.0.40"_s);
    EXPECT_EQ(v->TitoloProgramma(), u"Ricambi"_s);

    // The setup button follows the active catalogue, letter case included.
    auto *setup = child<QToolButton>(v.get(), u"cmdSetup"_s);
    EXPECT_TRUE(setup->isEnabled());
    for (const QString &active : {u"officina"_s, u""_s, u"Altro"_s}) {
        SettingsStore::SaveSetting(SettingsStore::App, u"elenco"_s, u"attivo"_s, active);
        v->init();
        EXPECT_FALSE(setup->isEnabled()) << qPrintable(active);
    }
    // A second start-up lists each language once.
    EXPECT_EQ(cmb->count(), 2);
    saveScreen(v.get(), u"start-offline"_s);
}

// Numbers read at start-up: the token separator from "sepchar" and the language from the stored
// setting. A number beyond the integer range fails its step, which keeps the earlier value.
TEST(Viewer, StartUpNumbersKeepTheEarlierValueWhenOutOfRange)
{
    const struct
    {
        const char *sepchar, *lingua;
        QChar separator;
        int language;
    } cases[] = {
        {"59", "2", u';', 2},    {" 44", "1.5", u',', 2},   {"99999999999", "3", u'#', 3},
        {"7", "1e12", u'\a', 4}, {"abc", "x", QChar(0), 0},
    };
    HandMade cat(u"Numeri"_s);
    const QString ini = cat.folder + u"/Numeri.ini"_s;
    TestHost host(cat.name);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sepchar);
        MUtil::ProfileWrite(ini, u"infogen"_s, u"sepchar"_s, QString::fromLatin1(c.sepchar));
        SettingsStore::SaveSetting(SettingsStore::App, cat.name, u"Lingua"_s,
                                   QString::fromLatin1(c.lingua));
        kx::viewerState().TokenSeparator = u'#';
        kx::viewerState().CurrentLanguage = 4;
        auto v = startOffline(host);
        EXPECT_EQ(kx::viewerState().TokenSeparator, c.separator);
        EXPECT_EQ(kx::viewerState().CurrentLanguage, c.language);
        EXPECT_EQ(kx::viewerState().LanguageSection, u"lingua"_s + QString::number(c.language));
    }
    SettingsStore::SaveSetting(SettingsStore::App, cat.name, u"Lingua"_s, u"1"_s);
    kx::viewerState().TokenSeparator = u',';
}

TEST(Viewer, DrawingListBuildsTheCategoryTree)
{
    using Tree = std::vector<std::pair<QString, QStringList>>;
    const auto row = [](const char *code, const char *cat, const char *des) {
        return QByteArray("<R><CODICE>") + code + "</CODICE><CAT>" + cat + "</CAT><DES>" + des +
               "</DES></R>";
    };
    const struct
    {
        const char *what;
        QByteArray rows;
        Tree expected;
    } cases[] = {
        {"no rows", "", {}},
        {"two categories",
         row("a1", "A", "Alpha") + row("a2", "A", "ignored") + row("b1", "B", "Beta"),
         {{u"Alpha"_s, {u"a1"_s, u"a2"_s}}, {u"Beta"_s, {u"b1"_s}}}},
        {"no category",
         row("x1", "", "Varie") + row("x2", "", "") + row("x3", "", ""),
         {{u"Varie"_s, {u"x1"_s, u"x2"_s, u"x3"_s}}}},
        {"empty codes add nothing",
         row("", "Z", "Zeta") + row("a1", "A", "Alpha") + row("", "A", ""),
         {{u"Alpha"_s, {u"a1"_s}}}},
        {"a returning category gathers under its first node",
         row("a1", "A", "Alpha") + row("b1", "B", "Beta") + row("a2", "A", "Alpha"),
         {{u"Alpha"_s, {u"a1"_s, u"a2"_s}}, {u"Beta"_s, {u"b1"_s}}}},
        {"a repeated key stops the list",
         row("a1", "A", "Alpha") + row("a1", "A", "") + row("a2", "A", "") + row("b1", "B", "Beta"),
         {{u"Alpha"_s, {u"a1"_s}}}},
        {"a first category named xxx opens its node",
         row("q1", "xxx", "Ics"),
         {{u"Ics"_s, {u"q1"_s}}}},
    };
    for (const auto &c : cases) {
        HandMade cat(u"Elenco"_s, "<DATI>" + c.rows + "</DATI>");
        TestHost host(cat.name);
        auto v = startOffline(host);
        auto *tree = child<QTreeWidget>(v.get(), u"tvImmagini"_s);
        EXPECT_EQ(treeOf(tree), c.expected) << c.what;
    }
}

namespace {

// The rows the tree shows: categories as "+Name" when open, "-Name" when closed, and the
// drawings of an open category; hidden rows left out.
QStringList shownRows(QTreeWidget *tree)
{
    QStringList rows;
    for (int t = 0; t < tree->topLevelItemCount(); ++t) {
        QTreeWidgetItem *top = tree->topLevelItem(t);
        if (top->isHidden()) continue;
        rows << (top->isExpanded() ? u"+"_s : u"-"_s) + top->text(0);
        if (!top->isExpanded()) continue;
        for (int c = 0; c < top->childCount(); ++c)
            if (!top->child(c)->isHidden()) rows << top->child(c)->text(0);
    }
    return rows;
}

void mouseOn(QTreeWidget *tree, QTreeWidgetItem *node, QEvent::Type type, Qt::MouseButtons held)
{
    const QPoint at = tree->visualItemRect(node).center();
    QMouseEvent e(type, QPointF(at), tree->viewport()->mapToGlobal(QPointF(at)), Qt::LeftButton,
                  held, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &e);
}

} // namespace

// A click on a category opens or closes it; a double click counts as one click.
TEST(Viewer, TreeCategoryOpensAndClosesWithOneClick)
{
    HandMade cat(u"Officina"_s);
    TestHost host(cat.name);
    auto v = startOffline(host);
    auto *tree = child<QTreeWidget>(v.get(), u"tvImmagini"_s);
    QTreeWidgetItem *tra = findNode(tree, u"Trasmissione"_s);
    ASSERT_NE(tra, nullptr);
    tra->setExpanded(false);
    clickNode(tree, tra);
    EXPECT_TRUE(tra->isExpanded());
    clickNode(tree, tra);
    EXPECT_FALSE(tra->isExpanded());

    mouseOn(tree, tra, QEvent::MouseButtonPress, Qt::LeftButton);
    mouseOn(tree, tra, QEvent::MouseButtonRelease, Qt::NoButton);
    mouseOn(tree, tra, QEvent::MouseButtonDblClick, Qt::LeftButton);
    mouseOn(tree, tra, QEvent::MouseButtonRelease, Qt::NoButton);
    EXPECT_TRUE(tra->isExpanded());
    // A click on a drawing still opens it.
    clickNode(tree, findNode(tree, u"D1"_s));
    EXPECT_EQ(kx::viewerState().CurrentDrawingKey, u"D1"_s);
}

// Keys move through the tree without loading each drawing passed; the drawing they rest on
// opens after a short pause, and Return opens at once.
TEST(Viewer, TreeKeysOpenTheDrawingTheyRestOn)
{
    HandMade cat(u"Officina"_s);
    TestHost host(cat.name);
    auto v = startOffline(host);
    auto *tree = child<QTreeWidget>(v.get(), u"tvImmagini"_s);
    tree->expandAll();
    clickNode(tree, findNode(tree, u"D1"_s));
    ASSERT_EQ(kx::viewerState().CurrentDrawingKey, u"D1"_s);
    QSignalSpy opened(v.get(), &xRicambi::DisegnoMostrato);

    // D1 -> D2 -> Trasmissione -> D3 -> D4, as a held arrow key sends them.
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(tree, Qt::Key_Down, Qt::NoModifier);
    EXPECT_EQ(tree->currentItem()->text(0), u"D4"_s);
    EXPECT_EQ(opened.count(), 0) << "nothing opens while the keys move";
    EXPECT_TRUE(QTest::qWaitFor([&] { return opened.count() > 0; }, 5000));
    EXPECT_EQ(kx::viewerState().CurrentDrawingKey, u"D4"_s);
    QTest::qWait(400);
    ASSERT_EQ(opened.count(), 1) << "only the drawing the keys rest on";
    EXPECT_EQ(opened.at(0).at(0).toString(), u"D4"_s);

    // Resting on a category opens nothing; Return on a drawing opens it without a pause.
    QTest::keyClick(tree, Qt::Key_Up, Qt::NoModifier);
    QTest::keyClick(tree, Qt::Key_Up, Qt::NoModifier);
    EXPECT_EQ(tree->currentItem()->text(0), u"Trasmissione"_s);
    QTest::qWait(400);
    EXPECT_EQ(kx::viewerState().CurrentDrawingKey, u"D4"_s);
    QTest::keyClick(tree, Qt::Key_Up, Qt::NoModifier);
    QTest::keyClick(tree, Qt::Key_Return, Qt::NoModifier);
    EXPECT_EQ(kx::viewerState().CurrentDrawingKey, u"D2"_s);
}

// The filter box narrows the tree by drawing code and by category description as the user
// types; emptied, it gives the tree back as it was.
TEST(Viewer, TreeFilterNarrowsByCodeAndDescription)
{
    HandMade cat(u"Officina"_s);
    TestHost host(cat.name);
    auto v = startOffline(host);
    auto *tree = child<QTreeWidget>(v.get(), u"tvImmagini"_s);
    auto *filter = child<QLineEdit>(v.get(), u"txtFiltro"_s);
    findNode(tree, u"Motore"_s)->setExpanded(true);
    findNode(tree, u"Trasmissione"_s)->setExpanded(false);
    const QStringList before = shownRows(tree);
    ASSERT_EQ(before, (QStringList{u"+Motore"_s, u"D1"_s, u"D2"_s, u"-Trasmissione"_s}));

    const struct
    {
        const char *typed;
        QStringList rows;
    } cases[] = {
        {"d", {u"+Motore"_s, u"D1"_s, u"D2"_s, u"+Trasmissione"_s, u"D3"_s, u"D4"_s, u"D9"_s}},
        {"d4", {u"+Trasmissione"_s, u"D4"_s}},
        {"  D4 ", {u"+Trasmissione"_s, u"D4"_s}},
        {"TORE", {u"+Motore"_s, u"D1"_s, u"D2"_s}},
        {"smiss", {u"+Trasmissione"_s, u"D3"_s, u"D4"_s, u"D9"_s}},
        {"zz", {}},
    };
    for (const auto &c : cases) {
        filter->clear();
        QTest::keyClicks(filter, QString::fromLatin1(c.typed));
        EXPECT_EQ(shownRows(tree), c.rows) << c.typed;
    }
    filter->clear();
    EXPECT_EQ(shownRows(tree), before);

    // Down in the box goes on to the first drawing shown, which opens after the pause; Escape
    // empties the box.
    QTest::keyClicks(filter, u"d9"_s);
    QTest::keyClick(filter, Qt::Key_Down);
    EXPECT_EQ(tree->currentItem()->text(0), u"D9"_s);
    EXPECT_TRUE(QTest::qWaitFor([] { return kx::viewerState().CurrentDrawingKey == u"D9"_s; }));
    QTest::keyClick(filter, Qt::Key_Escape);
    EXPECT_TRUE(filter->text().isEmpty());
    // Every category as it was, but the one of the drawing shown stays open.
    EXPECT_EQ(shownRows(tree), (QStringList{u"+Motore"_s, u"D1"_s, u"D2"_s, u"+Trasmissione"_s,
                                            u"D3"_s, u"D4"_s, u"D9"_s}));
    findNode(tree, u"Trasmissione"_s)->setExpanded(false);

    // A drawing opened from elsewhere (a result, a link) while the filter hides it brings the
    // whole list back, with that drawing selected.
    QTest::keyClicks(filter, u"d4"_s);
    ASSERT_TRUE(v->ApriDisegno(u"D1"_s));
    EXPECT_TRUE(filter->text().isEmpty());
    EXPECT_FALSE(findNode(tree, u"D1"_s)->isHidden());
    EXPECT_EQ(tree->currentItem()->text(0), u"D1"_s);
    filter->clear();

    // A drawing found with the filter opens with a click; a new list forgets the filter.
    QTest::keyClicks(filter, u"d9"_s);
    clickNode(tree, findNode(tree, u"D9"_s));
    EXPECT_EQ(tree->currentItem()->text(0), u"D9"_s);
    child<QComboBox>(v.get(), u"cmbLingua"_s)->setCurrentIndex(1);
    EXPECT_TRUE(filter->text().isEmpty());
    EXPECT_EQ(shownRows(tree).size(), tree->topLevelItemCount() +
                                          (tree->topLevelItem(0)->isExpanded() ? 2 : 0) +
                                          (tree->topLevelItem(1)->isExpanded() ? 3 : 0));
}

TEST(Viewer, HoverOutlinesEveryPlaceOfThePartAndFillsTheRows)
{
    HandMade cat(u"Officina"_s);
    TestHost host(cat.name);
    auto v = startOffline(host);
    v->resize(900, 640);
    auto *tree = child<QTreeWidget>(v.get(), u"tvImmagini"_s);
    auto *surface = child<QWidget>(v.get(), u"Picture1"_s);
    ASSERT_NE(findNode(tree, u"D1"_s), nullptr);
    clickNode(tree, findNode(tree, u"D1"_s));

    EXPECT_EQ(kx::viewerState().CurrentDrawingKey, u"D1"_s);
    EXPECT_EQ(kx::viewerState().CurrentImageFile, u"d1.png"_s);
    ASSERT_TRUE(surface->isVisible());
    EXPECT_EQ(kx::viewerState().zones.ZoneCount, 3);
    // 800 x 600 pixels fit a view smaller than that: scaled down, never up, at the top left.
    EXPECT_LT(v->viewScale(), 1.0f);
    EXPECT_EQ(surface->pos(), QPoint(0, 0));
    EXPECT_NEAR(surface->width(), 800 * v->viewScale(), 1.0);
    saveScreen(v.get(), u"drawing"_s);

    const auto at = pixelOnlyIn(0, surface->size());
    ASSERT_TRUE(at);
    movePointer(surface, *at);
    EXPECT_EQ(rowText(v.get(), 0, 0), u"K-1"_s);
    EXPECT_EQ(rowText(v.get(), 1, 0), u"Vite M6"_s);
    EXPECT_EQ(rowText(v.get(), 2, 0), kx::FormatPrice(MUtil::Currency{125000}, QLocale()));
    for (int col = 0; col < 3; ++col)
        EXPECT_EQ(rowText(v.get(), col, 1), QString());
    EXPECT_EQ(kx::viewerState().zones.Zones[1].Description, u"Vite M6"_s); // 'k-1' matched 'K-1'

    const QRgb blue = kx::HighlightColours[1];
    QImage shot = surface->grab().toImage();
    for (int z : {0, 1}) {
        int edges = 0;
        EXPECT_EQ(edgesShowing(shot, z, blue, &edges), edges) << "zone " << z;
        EXPECT_EQ(edges, 4);
    }
    int edges = 0;
    EXPECT_EQ(edgesShowing(shot, 2, blue, &edges), 0);
    saveScreen(v.get(), u"hovered"_s);

    // Moving onto K-2 takes the K-1 outlines off and outlines K-2.
    const auto onNut = pixelOnlyIn(2, surface->size());
    ASSERT_TRUE(onNut);
    movePointer(surface, *onNut);
    EXPECT_EQ(rowText(v.get(), 0, 0), u"K-2"_s);
    EXPECT_EQ(rowText(v.get(), 1, 0), u"Dado M6"_s);
    shot = surface->grab().toImage();
    EXPECT_EQ(edgesShowing(shot, 0, blue, nullptr), 0);
    EXPECT_EQ(edgesShowing(shot, 2, blue, &edges), edges);

    // A repaint shows the bare picture; selecting a category hides the drawing.
    v->resize(901, 640);
    EXPECT_EQ(edgesShowing(surface->grab().toImage(), 2, blue, nullptr), 0);
    clickNode(tree, tree->topLevelItem(0));
    EXPECT_FALSE(surface->isVisible());
    EXPECT_EQ(kx::viewerState().CurrentDrawingKey, QString());
    EXPECT_EQ(kx::viewerState().CurrentImageFile, QString());
}

TEST(Viewer, MissingOrUnsafePictureShowsThePlaceholderWithoutZones)
{
    HandMade cat(u"Officina"_s);
    TestHost host(cat.name);
    auto v = startOffline(host);
    auto *tree = child<QTreeWidget>(v.get(), u"tvImmagini"_s);
    auto *surface = child<QWidget>(v.get(), u"Picture1"_s);
    for (const QString &key : {u"D2"_s, u"D3"_s}) {
        clickNode(tree, findNode(tree, key));
        EXPECT_EQ(kx::viewerState().CurrentImageFile, u"null.jpg"_s) << qPrintable(key);
        EXPECT_EQ(kx::viewerState().zones.ZoneCount, 0) << qPrintable(key);
        EXPECT_TRUE(surface->isVisible());
        // The placeholder (200 x 150) is enlarged until it touches two sides of the view.
        EXPECT_GT(v->viewScale(), 1.0f);
    }
    // A fetched file that is no picture: no zones, nothing painted, no failure.
    clickNode(tree, findNode(tree, u"D4"_s));
    EXPECT_EQ(kx::viewerState().CurrentImageFile, u"bad.png"_s);
    EXPECT_EQ(kx::viewerState().zones.ZoneCount, 0);
    EXPECT_TRUE(surface->size().isEmpty());
    // A key without a record: nothing shows, the key stays current.
    clickNode(tree, findNode(tree, u"D9"_s));
    EXPECT_FALSE(surface->isVisible());
    EXPECT_EQ(kx::viewerState().CurrentDrawingKey, u"D9"_s);
}

TEST(Viewer, ZoomPanAndResizeMoveTheSurface)
{
    HandMade cat(u"Officina"_s);
    TestHost host(cat.name);
    auto v = startOffline(host);
    v->resize(1000, 700);
    auto *tree = child<QTreeWidget>(v.get(), u"tvImmagini"_s);
    clickNode(tree, findNode(tree, u"D1"_s));
    const QRectF fitted = v->surfaceTwips();
    ASSERT_EQ(fitted.topLeft(), QPointF(0, 0));
    ASSERT_GT(fitted.width(), 0);

    auto click = [&](const QString &name) { child<QToolButton>(v.get(), name)->click(); };
    click(u"cmdZoom_0"_s);
    QRectF r = v->surfaceTwips();
    EXPECT_NEAR(r.width(), fitted.width() * 1.1, 0.5);
    EXPECT_NEAR(r.left(), -fitted.width() / 20, 0.5);
    EXPECT_NEAR(r.top(), -fitted.height() / 20, 0.5);
    click(u"cmdZoom_0"_s);
    saveScreen(v.get(), u"zoomed"_s);

    // Towards the top: the top edge moves down by a tenth of the height, to at most 300 twips.
    for (int i = 0; i < 5; ++i)
        click(u"cmdSposta_0"_s);
    EXPECT_EQ(v->surfaceTwips().top(), 300);
    click(u"cmdSposta_3"_s);
    click(u"cmdSposta_3"_s);
    EXPECT_LE(v->surfaceTwips().left(), 300);
    auto *surface = child<QWidget>(v.get(), u"Picture1"_s);
    EXPECT_EQ(surface->pos(),
              QPoint(qRound(v->surfaceTwips().left() / 15), qRound(v->surfaceTwips().top() / 15)));
    saveScreen(v.get(), u"panned"_s);

    click(u"cmdZoom_2"_s);
    EXPECT_EQ(v->surfaceTwips(), fitted);

    // A resize shows the drawing fitted again, whatever the zoom.
    click(u"cmdZoom_1"_s);
    v->resize(1200, 800);
    r = v->surfaceTwips();
    EXPECT_EQ(r.topLeft(), QPointF(0, 0));
    EXPECT_FLOAT_EQ(v->viewScale(), v->fitScale());

    // Reaching the window system's limits refuses further enlarging instead of failing.
    for (int i = 0; i < 80; ++i)
        click(u"cmdZoom_0"_s);
    EXPECT_LE(surface->width(), 30000);
    EXPECT_GT(surface->width(), 10000);
}

TEST(Viewer, LayoutAtTheDesignSize)
{
    HandMade cat(u"Officina"_s);
    TestHost host(cat.name);
    auto v = startOffline(host);
    v->resize(12690 / 15, 9375 / 15);
    auto rect = [&](const char *name) {
        return child<QWidget>(v.get(), QString::fromLatin1(name))->geometry();
    };
    // In pixels (15 twips each): Frame3D1 top 750 height 6405, tvImmagini height 5925,
    // Panel3D1 top 7170, xPan left 3675 width 9015 height 7170, txtWait top 3060 left 4155.
    EXPECT_EQ(rect("Frame3D1").top(), 50);
    EXPECT_EQ(rect("Frame3D1").height(), 427);
    // The tree's room (height 395) holds the filter box on its top and the tree below it.
    const QRect filter = rect("txtFiltro"), tree = rect("tvImmagini");
    EXPECT_EQ(tree.bottom() - filter.top() + 1, 395);
    EXPECT_LT(filter.bottom(), tree.top());
    EXPECT_EQ(filter.left(), tree.left());
    EXPECT_EQ(filter.width(), tree.width());
    EXPECT_EQ(rect("Panel3D1").top(), 478);
    EXPECT_EQ(rect("xPan"), QRect(245, 0, 601, 478));
    EXPECT_EQ(rect("txtWait").topLeft(), QPoint(277, 204));
    EXPECT_EQ(rect("Frame1").topLeft(), QPoint(0, -1));

    // Narrower than the left column: the view keeps its width.
    v->resize(200, 600);
    EXPECT_EQ(rect("xPan").width(), 601);
}

TEST(Viewer, SavedPropertiesRoundTripAndReportChanges)
{
    xRicambi v;
    QSignalSpy changed(&v, &xRicambi::PropertyChanged);
    v.setProperty("Listino", u"3"_s);
    v.setProperty("Enabled", true);
    v.setProperty("ForeColor", 255);
    v.setProperty("BackStyle", 1);
    v.setProperty("Offline", true);
    const QStringList names = [&] {
        QStringList n;
        for (const auto &args : changed)
            n << args.at(0).toString();
        return n;
    }();
    EXPECT_EQ(names, (QStringList{u"Listino"_s, u"Enabled"_s, u"ForeColor"_s, u"BackStyle"_s,
                                  u"Offline"_s}));
    // "Enabled" is stored only: the widget stays usable.
    EXPECT_TRUE(v.isEnabled());

    kx::PropertyBag bag;
    v.writeProperties(bag);
    const QVariantMap saved = bag.values();
    EXPECT_EQ(saved.value(u"Listino"_s).toString(), u"3"_s);
    EXPECT_EQ(saved.value(u"ForeColor"_s).toInt(), 255);
    EXPECT_TRUE(saved.value(u"Offline"_s).toBool());
    // Values equal to their defaults are not saved. The design background (240, 248, 255)
    // differs from the saved default (255, 248, 240), so it is saved, red in the low byte.
    EXPECT_FALSE(saved.contains(u"BorderStyle"_s));
    EXPECT_EQ(saved.value(u"BackColor"_s).toInt(), 240 | (248 << 8) | (255 << 16));
    EXPECT_FALSE(saved.contains(u"Font"_s));

    HandMade cat(u"Restore"_s);
    TestHost host(cat.name);
    xRicambi restored;
    restored.setHost(&host);
    QSignalSpy restoredChanges(&restored, &xRicambi::PropertyChanged);
    restored.readProperties(bag);
    EXPECT_TRUE(restored.startupDone()); // restoring starts the viewer
    EXPECT_EQ(restored.ForeColor(), 255);
    EXPECT_TRUE(restored.storedEnabled());
    EXPECT_EQ(restored.BackStyle(), 1);
    EXPECT_TRUE(restored.Offline());
    // Offline start-up sets the price list from the settings store, through the property.
    EXPECT_EQ(restored.Listino(), u"0"_s);
    ASSERT_EQ(restoredChanges.count(), 1);
    EXPECT_EQ(restoredChanges.at(0).at(0).toString(), u"Listino"_s);
    EXPECT_EQ(restored.savedProperties().value(u"BackStyle"_s).toInt(), 1);

    // Texts from a web page's parameters read as their values.
    xRicambi fromPage;
    fromPage.setHost(&host);
    fromPage.readProperties(QVariantMap{{u"Offline"_s, u"false"_s}, {u"Listino"_s, u"0"_s}});
    EXPECT_FALSE(fromPage.Offline());

    std::unique_ptr<QWidget> created(kestrix_create("Kestrix.xRicambi", nullptr));
    EXPECT_NE(qobject_cast<xRicambi *>(created.get()), nullptr);
    EXPECT_EQ(kestrix_create("Other.Control", nullptr), nullptr);
}

TEST(Viewer, WaitTextAndDownloadNotice)
{
    xRicambi v;
    v.show();
    auto *wait = child<QLineEdit>(&v, u"txtWait"_s);
    v.ShowWait(u"un momento"_s);
    EXPECT_TRUE(wait->isVisible());
    EXPECT_EQ(wait->text(), u"un momento"_s);
    emit v.site()->OnDownload(u"d1.png"_s);
    EXPECT_EQ(wait->text(), u"download d1.png ... "_s);
    v.ShowWait(QString());
    EXPECT_FALSE(wait->isVisible());
    // A failure the link reports is the viewer's "GETFILE: " box, number and description.
    gUi->messages.clear();
    emit v.site()->OnFileError(1007, u"No space left on device"_s);
    EXPECT_EQ(gUi->messages, QStringList{u"GETFILE: 1007-No space left on device"_s});
    gUi->messages.clear();
}

// The demo catalogue laid out as a download leaves it, and the first drawing with a part that
// occurs twice.
TEST(Viewer, DemoCatalogueOfflineHover)
{
    SampleCatalogue sample;
    if (!sample.fromDemo()) GTEST_SKIP() << "the demo catalogue is not there";
    const QString name = sample.title();
    ASSERT_FALSE(name.isEmpty());
    const QString folder = gHome->dataHome() + u"/demo-offline/"_s + name;
    ASSERT_TRUE(sample.makeDataFolder(folder));
    SettingsStore::SaveSetting(SettingsStore::App, name, u"Percorso"_s, folder);
    SettingsStore::SaveSetting(SettingsStore::App, name, u"Listino"_s, u"0"_s);

    TestHost host(name);
    auto v = startOffline(host);
    v->resize(1100, 760);
    auto *tree = child<QTreeWidget>(v.get(), u"tvImmagini"_s);

    xmlRecordset menu;
    ASSERT_TRUE(menu.Carica(MUtil::ReadTextFile(folder + u"/menu.xml"_s)));
    int drawings = 0;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        drawings += tree->topLevelItem(i)->childCount();
    EXPECT_EQ(drawings, menu.nrRighe());
    EXPECT_GE(tree->topLevelItemCount(), 2);

    const auto part = findRepeatedPart(MUtil::ReadTextFile(folder + u"/immagini.xml"_s));
    ASSERT_TRUE(part) << "the demo has no drawing with a repeated part";
    clickNode(tree, findNode(tree, part->drawing));
    auto *surface = child<QWidget>(v.get(), u"Picture1"_s);
    ASSERT_TRUE(surface->isVisible());
    const auto at = pixelOnlyIn(part->zones[0], surface->size());
    ASSERT_TRUE(at);
    movePointer(surface, *at);

    const auto &zone = kx::viewerState().zones.Zones[part->zones[0]];
    EXPECT_EQ(rowText(v.get(), 0, 0), zone.Code);
    EXPECT_FALSE(zone.Description.isEmpty());
    EXPECT_EQ(rowText(v.get(), 1, 0), zone.Description);
    EXPECT_EQ(rowText(v.get(), 2, 0), kx::FormatPrice(zone.Price, QLocale()));
    EXPECT_NE(zone.Price.tenThousandths, 0);

    // Every place of the part is outlined in the first colour, on the widget as the user sees it.
    const QImage shot = v->grab().toImage();
    const QRect area(surface->mapTo(v.get(), QPoint(0, 0)), surface->size());
    const QImage onSurface = shot.copy(area.intersected(shot.rect()));
    for (int z : part->zones) {
        int edges = 0;
        const int shown = edgesShowing(onSurface, z, kx::HighlightColours[1], &edges);
        EXPECT_GT(edges, 0);
        EXPECT_GE(shown * 10, edges * 9) << "zone " << z; // the edges inside the view
    }
    saveScreen(v.get(), u"demo-hovered"_s);
}

TEST(Viewer, OnlineAgainstTheCatalogueServer)
{
    SampleCatalogue sample;
    if (!sample.fromDemo()) {
        ASSERT_TRUE(sample.fromFixture());
    }
    ServerProcess server(sample.path());
    ASSERT_TRUE(server.isRunning()) << qPrintable(server.errorOutput());
    const QString title = sample.title();

    TestPage page(title, server.baseUrl() + u"/index.htm"_s);
    xRicambi v;
    v.setHostPage(&page);
    v.show();
    v.resize(1100, 760);
    gUi->messages.clear();
    v.readProperties(QVariantMap{{u"Listino"_s, u"0"_s}, {u"Offline"_s, u"false"_s}});
    EXPECT_EQ(gUi->messages, QStringList());

    EXPECT_TRUE(page.find(u"lbl"_s)->hidden);
    EXPECT_TRUE(page.find(u"setup"_s)->hidden);
    EXPECT_FALSE(page.find(u"img"_s)->hidden);
    EXPECT_EQ(page.recalcs, 1);
    EXPECT_EQ(MUtil::context().ProgName, title);
    EXPECT_EQ(MUtil::context().DataFolder, gHome->dataHome() + u"/Quarvel/"_s + title);
    EXPECT_EQ(v.site()->AppUrl, server.baseUrl());
    EXPECT_FALSE(v.site()->Offline);
    EXPECT_TRUE(QFile::exists(MUtil::context().DataFolder + u'/' + title + u".ini"_s));
    EXPECT_TRUE(child<QComboBox>(&v, u"cmbLingua"_s)->isEnabled());
    EXPECT_GE(child<QComboBox>(&v, u"cmbLingua"_s)->count(), 2);

    auto *tree = child<QTreeWidget>(&v, u"tvImmagini"_s);
    ASSERT_GT(tree->topLevelItemCount(), 0);
    const QString immagini = MUtil::ReadTextFile(sample.path() + u"/lists/1/immagini.xml"_s);
    const auto part = findRepeatedPart(immagini);
    ASSERT_TRUE(part);
    clickNode(tree, findNode(tree, part->drawing));
    auto *surface = child<QWidget>(&v, u"Picture1"_s);
    ASSERT_TRUE(surface->isVisible());
    EXPECT_TRUE(
        QFile::exists(MUtil::context().DataFolder + u'/' + kx::viewerState().CurrentImageFile));
    const auto at = pixelOnlyIn(part->zones[0], surface->size());
    ASSERT_TRUE(at);
    movePointer(surface, *at);
    EXPECT_EQ(rowText(&v, 0, 0), kx::viewerState().zones.Zones[part->zones[0]].Code);
    EXPECT_FALSE(rowText(&v, 1, 0).isEmpty());
    saveScreen(&v, u"online-hovered"_s);

    // The language list: the entry of the current language does nothing; another one clears
    // the view, stores the language, translates and reloads the list in that language.
    auto *cmb = child<QComboBox>(&v, u"cmbLingua"_s);
    const QString ini = MUtil::context().DataFolder + u'/' + title + u".ini"_s;
    const QString firstCategory = tree->topLevelItem(0)->text(0);
    cmb->setCurrentIndex(-1);
    cmb->setCurrentIndex(0);
    EXPECT_EQ(kx::viewerState().CurrentDrawingKey, part->drawing);
    const QString rowCode = rowText(&v, 0, 0), rowDescription = rowText(&v, 1, 0);
    cmb->setCurrentIndex(1);
    EXPECT_EQ(kx::viewerState().CurrentLanguage, 2);
    // The page's search and print buttons speak it too.
    EXPECT_EQ(page.find(u"ricerca"_s)->caption,
              MUtil::ProfileRead(ini, u"lingua2"_s, u"btnCerca"_s));
    EXPECT_EQ(page.find(u"stampa"_s)->caption, MUtil::ProfileRead(ini, u"lingua2"_s, u"Stampa"_s));
    EXPECT_FALSE(page.find(u"ricerca"_s)->caption.isEmpty());
    // The part rows keep their codes and show their descriptions in the language chosen.
    EXPECT_EQ(rowText(&v, 0, 0), rowCode);
    const QString articoli2 = sample.path() + u"/lists/2/articoli-0.xml"_s;
    if (QFileInfo::exists(articoli2)) {
        xmlRecordset rs;
        ASSERT_TRUE(rs.Carica(MUtil::ReadTextFile(articoli2)));
        QString expected;
        for (int i = 0; i < rs.nrRighe() && expected.isEmpty(); ++i) {
            rs.riga = i;
            if (rs.GetCampo(u"COD"_s).compare(rowCode, Qt::CaseInsensitive) == 0)
                expected = rs.GetCampo(u"DES"_s);
        }
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_EQ(rowText(&v, 1, 0), expected);
        EXPECT_NE(expected, rowDescription) << "the two languages' lists should differ";
    }
    EXPECT_EQ(kx::viewerState().LanguageSection, u"lingua2"_s);
    EXPECT_EQ(MUtil::ProfileRead(ini, u"infogen"_s, u"lingua"_s), u"2"_s);
    EXPECT_EQ(kx::viewerState().CurrentDrawingKey, QString());
    EXPECT_FALSE(surface->isVisible());
    EXPECT_EQ(child<QGroupBox>(&v, u"Frame3D1"_s)->title(),
              MUtil::ProfileRead(ini, u"lingua2"_s, u"Elenco disegni esplosi"_s));
    const QString secondCategory = tree->topLevelItem(0)->text(0);
    if (QFileInfo::exists(sample.path() + u"/lists/2/menu.xml"_s)) {
        EXPECT_NE(secondCategory, firstCategory);
    }
    saveScreen(&v, u"online-language2"_s);
    // The next start-up keeps the language chosen last.
    v.init();
    EXPECT_EQ(kx::viewerState().CurrentLanguage, 2);
    EXPECT_EQ(cmb->currentIndex(), 1);

    // A title that tries to leave the data home names a folder inside it.
    TestPage hostile(u"../../.config/autostart"_s, server.baseUrl() + u"/"_s);
    xRicambi w;
    w.setHostPage(&hostile);
    w.init();
    const QString folder = MUtil::context().DataFolder;
    EXPECT_EQ(QFileInfo(folder).path(), gHome->dataHome() + u"/Quarvel"_s);
    EXPECT_EQ(QDir::cleanPath(folder), folder);

    // A 90-character title in a non-Latin script (270 bytes) is cut to a name the file system
    // takes: the data folder is made and the drawings are cached in it.
    QString longTitle;
    for (int i = 0; i < 45; ++i)
        longTitle += u"目録"_s;
    TestPage longPage(longTitle, server.baseUrl() + u"/index.htm"_s);
    xRicambi x;
    x.setHostPage(&longPage);
    x.show();
    x.init();
    const QString longFolder = MUtil::context().DataFolder;
    EXPECT_TRUE(longTitle.startsWith(MUtil::context().ProgName));
    ASSERT_TRUE(QFileInfo(longFolder).isDir());
    auto *longTree = child<QTreeWidget>(&x, u"tvImmagini"_s);
    ASSERT_GT(longTree->topLevelItemCount(), 0);
    clickNode(longTree, findNode(longTree, part->drawing));
    EXPECT_NE(kx::viewerState().CurrentImageFile, u"null.jpg"_s);
    EXPECT_TRUE(QFile::exists(longFolder + u'/' + kx::viewerState().CurrentImageFile));
}

// A slow server: while the viewer waits on a drawing's record and on its picture's time stamp,
// the wait text names what it fetches; once the drawing is shown the text is gone.
TEST(Viewer, SlowDrawingSaysWhatItFetches)
{
    SampleCatalogue sample;
    ASSERT_TRUE(sample.fromDemo());
    ServerProcess server(sample.path(), {u"--faults"_s});
    ASSERT_TRUE(server.isRunning()) << qPrintable(server.errorOutput());
    TestPage page(sample.title(), server.baseUrl() + u"/index.htm"_s);
    xRicambi v;
    v.setHostPage(&page);
    v.show();
    v.readProperties(QVariantMap{{u"Listino"_s, u"0"_s}, {u"Offline"_s, u"false"_s}});
    auto *tree = child<QTreeWidget>(&v, u"tvImmagini"_s);
    const QString immagini = MUtil::ReadTextFile(sample.path() + u"/lists/1/immagini.xml"_s);
    const auto part = findRepeatedPart(immagini);
    ASSERT_TRUE(part);
    clickNode(tree, findNode(tree, part->drawing)); // the picture is here from now on
    const QString picture = kx::viewerState().CurrentImageFile;
    ASSERT_TRUE(QFile::exists(MUtil::context().DataFolder + u'/' + picture));

    v.site()->WaitNoticeMs = 100;
    ASSERT_TRUE(server.setFaults(u"mode=slow;path=DATIIMMAGINE;arg=700\n"
                                 "mode=slow;path=FILEINFO;arg=700"_s));
    auto *wait = child<QLineEdit>(&v, u"txtWait"_s);
    QStringList seen;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (wait->isVisible() && !seen.contains(wait->text())) seen << wait->text();
    });
    look.start(40);
    clickNode(tree, findNode(tree, part->drawing));
    look.stop();
    // The record, then the stamp (only checked, so not called a download, in the language
    // shown); a download of the picture may follow, told as always.
    const QString checking = kx::Mtrad::Translate(u"MSG:verifica"_s, u"verifica"_s);
    EXPECT_EQ(seen.mid(0, 2), (QStringList{u"download "_s + part->drawing + u" ... "_s,
                                           checking + u' ' + picture + u" ... "_s}));
    EXPECT_FALSE(wait->isVisible());
    EXPECT_EQ(kx::viewerState().CurrentImageFile, picture);
}

int main(int argc, char **argv)
{
    // One home for the whole program: the settings store resolves its folder once.
    TempHome home;
    gHome = &home;
    QApplication app(argc, argv);
    RecordingUi ui;
    gUi = &ui;
    kx::ui::setUiServices(&ui);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
