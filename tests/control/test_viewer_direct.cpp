// Direct manipulation of the drawing and the way between parts and drawings, driven through
// real events on the viewer: wheel, drag, double-click and keys on the drawing; clicks and the
// context menu on the part rows; the search page's command through the real browser window;
// vector drawings at deep zoom.
#include "BrowserTestMain.h"
#include "MessageRecorder.h"
#include "QtPrint.h"
#include "TestSupport.h"
#include "ViewerFixture.h"
#include "control/core/HoverPass.h"
#include "control/core/ViewerState.h"
#include "control/pages/PageSchemes.h"
#include "control/pages/frmBrowser.h"
#include "control/ui/PartRowBox.h"
#include "control/view/DrawingSurface.h"
#include "util/MUtil.h"
#include "util/SettingsStore.h"

#include <QAccessible>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QSvgGenerator>
#include <QSvgRenderer>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QWheelEvent>

#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace kxtest;
using namespace Qt::StringLiterals;

namespace {

TempHome *gHome = nullptr;

// An SVG drawing of 800 x 600 with a black bar whose left edge lies at x = 400.5.
QByteArray svgDrawing()
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800\" height=\"600\" "
           "viewBox=\"0 0 800 600\"><rect width=\"800\" height=\"600\" fill=\"white\"/>"
           "<rect x=\"400.5\" y=\"100\" width=\"200\" height=\"400\" fill=\"black\"/></svg>";
}

// An offline catalogue: D1 (a picture with two places of K-1 and one K-2), D5 (an SVG drawing
// with one zone of V-1), D6 (a part with a long code, description and price overlapping a part
// of a seven-digit price), the search templates with the drawing column and the assemblies.
struct Catalogue
{
    QString name = u"Banco"_s, folder;

    Catalogue()
    {
        folder = gHome->dataHome() + u"/Quarvel/"_s + name;
        QDir(folder).removeRecursively();
        writeFile(folder + u"/menu.xml"_s,
                  "<DATI><R><CODICE>D1</CODICE><CAT>MOT</CAT><DES>Motore</DES></R>"
                  "<R><CODICE>D5</CODICE><CAT>MOT</CAT><DES>Motore</DES></R>"
                  "<R><CODICE>D6</CODICE><CAT>FRI</CAT><DES>Frizione</DES></R></DATI>");
        writeFile(folder + u"/immagini.xml"_s,
                  "<DATI><R><CODICE>D1</CODICE><IMMAGINE>d1.png</IMMAGINE><MEMO>"
                  "5,100;100,500;100,500;400,100;400,100;100,K-1|"
                  "5,1200;1200,1700;1200,1700;1600,1200;1600,1200;1200,k-1|"
                  "5,700;1400,1000;1400,1000;1800,700;1800,700;1400,K-2</MEMO></R>"
                  "<R><CODICE>D5</CODICE><IMMAGINE>d5.svg</IMMAGINE><MEMO>"
                  "5,1001;333,1499;333,1499;1666,1001;1666,1001;333,V-1</MEMO></R>"
                  "<R><CODICE>D6</CODICE><IMMAGINE>d1.png</IMMAGINE><MEMO>"
                  "5,100;100,900;100,900;900,100;900,100;100,LONGCODE-0123456789-ABCDEFGHIJ|"
                  "5,500;500,1500;500,1500;1500,500;1500,500;500,K-9</MEMO></R></DATI>");
        writeFile(folder + u"/articoli.xml"_s,
                  "<DATI><R><COD>K-1</COD><DES>Vite M6</DES><PR>12,50</PR></R>"
                  "<R><COD>K-2</COD><DES>Dado M6</DES><PR>3.2</PR></R>"
                  "<R><COD>V-1</COD><DES>Piastra</DES><PR>40</PR></R>"
                  "<R><COD>LONGCODE-0123456789-ABCDEFGHIJ</COD><DES>Guarnizione coperchio "
                  "frizione lato volano, rinforzata con inserto metallico e anello di tenuta"
                  "</DES><PR>12345678.50</PR></R>"
                  "<R><COD>K-9</COD><DES>Dado</DES><PR>1234567.89</PR></R></DATI>");
        writeFile(folder + u"/assiemi.xml"_s,
                  "<DATI><R><ARTICOLO>D1</ARTICOLO><COD>K-2</COD><DESCRIZIONE>Dado</DESCRIZIONE>"
                  "</R><R><ARTICOLO>D5</ARTICOLO><COD>V-1</COD><DESCRIZIONE>Piastra"
                  "</DESCRIZIONE></R></DATI>");
        writeFile(folder + u"/ricerca.htm"_s,
                  "<html><body><input id=\"txtIMG\"><table>$DETTAGLIO</table></body></html>");
        writeFile(folder + u"/dettaglio.htm"_s,
                  "<tr><td><a class=\"apri\" href=\"$APRI\">$DISEGNO</a></td>"
                  "<td>$CODICE</td></tr>");
        writeFile(folder + u'/' + name + u".ini"_s,
                  "[infogen]\nlingua=1\nDes.Lingua 1=Italiano\nDes.Lingua 2=Deutsch\n"
                  "[lingua1]\nTitolo Programma=Banco Ricambi\n"
                  "[lingua2]\nTitolo Programma=Werkbank Teile\n");
        lineArt(800, 600).save(folder + u"/d1.png"_s);
        writeFile(folder + u"/d5.svg"_s, svgDrawing());
        lineArt(200, 150).save(folder + u"/null.jpg"_s, "JPEG");
    }
};

struct Viewer
{
    Catalogue cat;
    TestHost host{cat.name};
    std::unique_ptr<xRicambi> v = std::make_unique<xRicambi>();
    QTreeWidget *tree = nullptr;
    QWidget *surface = nullptr, *view = nullptr;

    Viewer()
    {
        v->setHost(&host);
        v->resize(900, 640);
        v->show();
        v->readProperties(QVariantMap{{u"Offline"_s, true}, {u"Listino"_s, u"0"_s}});
        tree = v->findChild<QTreeWidget *>(u"tvImmagini"_s);
        surface = v->findChild<QWidget *>(u"Picture1"_s);
        view = v->findChild<QWidget *>(u"xPan"_s);
    }
    void open(const QString &key) { clickNode(tree, findNode(tree, key)); }
    // A point of the view (pixels) in drawing units, by the surface's place now.
    QPointF drawingAt(QPointF viewPx) const
    {
        const QRectF s = v->surfaceTwips();
        return QPointF((viewPx.x() * 15 - s.left()) * 2000 / s.width(),
                       (viewPx.y() * 15 - s.top()) * 2000 / s.height());
    }
    QString zoomLabel() const
    {
        auto *l = v->findChild<QLabel *>(u"lblZoom"_s);
        return l && l->isVisible() ? l->text() : u"<hidden>"_s;
    }
};

void wheel(QWidget *w, QPoint at, int delta)
{
    QWheelEvent e(QPointF(at), w->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, delta),
                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

// Where zone `z` of the table shows in the view, in pixels.
QRectF zoneInView(const Viewer &t, int z)
{
    const auto &zone = kx::viewerState().zones.Zones[size_t(z)];
    const QRectF s = t.v->surfaceTwips();
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (int j = 0; j < zone.PointCount; ++j) {
        const double x = (s.left() + zone.Points[size_t(j)].X / 2000.0 * s.width()) / 15;
        const double y = (s.top() + zone.Points[size_t(j)].Y / 2000.0 * s.height()) / 15;
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

int outlinesShowing(Viewer &t, std::initializer_list<int> zones, QRgb colour)
{
    const QImage shot = t.surface->grab().toImage();
    int whole = 0;
    for (int z : zones) {
        int edges = 0;
        whole += edgesShowing(shot, z, colour, &edges) == edges && edges > 0;
    }
    return whole;
}

} // namespace

TEST(ViewerDirect, WheelZoomsAboutThePointerAndOutlinesFollow)
{
    Viewer t;
    t.open(u"D1"_s);
    ASSERT_TRUE(t.surface->isVisible());
    const float fit = t.v->fitScale();
    EXPECT_EQ(t.zoomLabel(), u"100 %"_s);

    // Point at the first K-1 and zoom there: the part stays under the pointer, outlined.
    const auto onPart = pixelOnlyIn(0, t.surface->size());
    ASSERT_TRUE(onPart);
    movePointer(t.surface, *onPart);
    ASSERT_EQ(rowText(t.v.get(), 0, 0), u"K-1"_s);
    const QPoint inView = t.surface->mapTo(t.view, *onPart);
    const QPointF before = t.drawingAt(inView);
    wheel(t.surface, *onPart, 120);
    EXPECT_NEAR(t.v->viewScale(), fit * 1.1, 1e-5);
    EXPECT_NEAR(t.drawingAt(inView).x(), before.x(), 0.5);
    EXPECT_NEAR(t.drawingAt(inView).y(), before.y(), 0.5);
    EXPECT_EQ(t.zoomLabel(), u"110 %"_s);
    EXPECT_EQ(outlinesShowing(t, {0, 1}, kx::HighlightColours[1]), 2);

    // Two notches at once, then back out by three.
    wheel(t.surface, t.surface->mapFrom(t.view, inView), 240);
    EXPECT_NEAR(t.v->viewScale(), fit * 1.1 * 1.21, 1e-4);
    wheel(t.surface, t.surface->mapFrom(t.view, inView), -360);
    EXPECT_NEAR(t.v->viewScale(), fit, 1e-4);
    EXPECT_NEAR(t.drawingAt(inView).x(), before.x(), 0.5);
    EXPECT_EQ(t.zoomLabel(), u"100 %"_s);
    // The wheel over the view around the drawing zooms too.
    wheel(t.view, QPoint(t.view->width() - 2, t.view->height() - 2), 120);
    EXPECT_NEAR(t.v->viewScale(), fit * 1.1, 1e-5);
}

TEST(ViewerDirect, DragPansWithinTheButtonsLimits)
{
    Viewer t;
    t.open(u"D1"_s);
    const QRectF fitted = t.v->surfaceTwips();
    const QPoint at(40, 40);
    QTest::mousePress(t.surface, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseMove(t.surface, at + QPoint(8, 5));
    EXPECT_EQ(t.v->surfaceTwips().topLeft(), QPointF(120, 75));
    // Far to the bottom right: the top-left edge stops 300 twips inside the view.
    QTest::mouseMove(t.surface,
                     t.surface->mapFromGlobal(t.surface->mapToGlobal(at)) + QPoint(300, 300));
    EXPECT_EQ(t.v->surfaceTwips().topLeft(), QPointF(300, 300));
    QTest::mouseRelease(t.surface, Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
    EXPECT_EQ(t.v->surfaceTwips().size(), fitted.size());
    EXPECT_EQ(t.surface->pos(), QPoint(20, 20));

    // Far to the top left: the far edges meet the view's edges.
    QTest::mousePress(t.surface, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5),
                     t.surface->mapToGlobal(QPointF(5, 5)) - QPointF(5000, 5000), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(t.surface, &move);
    EXPECT_EQ(t.v->surfaceTwips().topLeft(), QPointF(-fitted.width(), -fitted.height()));
    QTest::mouseRelease(t.surface, Qt::LeftButton);
}

TEST(ViewerDirect, KeysAndDoubleClickDoWhatTheButtonsDo)
{
    Viewer t;
    t.open(u"D1"_s);
    const QRectF fitted = t.v->surfaceTwips();
    const float fit = t.v->fitScale();
    t.surface->setFocus();
    QTest::keyClick(t.surface, Qt::Key_Plus);
    EXPECT_NEAR(t.v->viewScale(), fit * 1.1, 1e-5);
    // About the view's centre.
    const QPointF centre(t.view->width() / 2.0, t.view->height() / 2.0);
    const QPointF c0 = t.drawingAt(centre);
    QTest::keyClick(t.surface, Qt::Key_Plus);
    EXPECT_NEAR(t.drawingAt(centre).x(), c0.x(), 0.5);
    QTest::keyClick(t.surface, Qt::Key_Minus);
    EXPECT_NEAR(t.v->viewScale(), fit * 1.1, 1e-5);

    // Arrows are the pan buttons: the drawing's top comes into view, at most 300 twips.
    for (int i = 0; i < 8; ++i)
        QTest::keyClick(t.surface, Qt::Key_Up);
    EXPECT_EQ(t.v->surfaceTwips().top(), 300);
    const double left = t.v->surfaceTwips().left();
    QTest::keyClick(t.surface, Qt::Key_Right);
    EXPECT_LT(t.v->surfaceTwips().left(), left);

    QTest::keyClick(t.surface, Qt::Key_0);
    EXPECT_EQ(t.v->surfaceTwips(), fitted);
    QTest::keyClick(t.surface, Qt::Key_Plus);
    QTest::mouseDClick(t.surface, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
    EXPECT_EQ(t.v->surfaceTwips(), fitted);
    EXPECT_EQ(t.zoomLabel(), u"100 %"_s);
}

// A host that starts the viewer again while a drawing is shown: the drawing keeps its scale, so
// the next zoom step goes on from what is shown instead of jumping.
TEST(ViewerDirect, StartingAgainKeepsTheScaleOfTheDrawingShown)
{
    Viewer t;
    t.open(u"D1"_s);
    const QRectF fitted = t.v->surfaceTwips();
    const float fit = t.v->fitScale();
    ASSERT_LT(fit, 1.0f);
    t.v->init();
    ASSERT_TRUE(t.surface->isVisible());
    EXPECT_FLOAT_EQ(t.v->viewScale(), fit);
    EXPECT_EQ(t.zoomLabel(), u"100 %"_s);
    t.v->findChild<QToolButton *>(u"cmdZoom_0"_s)->click();
    EXPECT_NEAR(t.v->viewScale(), fit * 1.1, 1e-5);
    EXPECT_NEAR(t.v->surfaceTwips().width(), fitted.width() * 1.1, 1);
}

// "+", "-" and "0" zoom the drawing wherever the focus is in the viewer, the list of drawings
// included, as they do on the drawing itself; a text field keeps them as text. Ctrl+F opens the
// price-list search window.
TEST(ViewerDirect, KeysWorkWhereverTheFocusIsButInATextField)
{
    Viewer t;
    t.open(u"D1"_s);
    t.v->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(t.v.get()));
    const float fit = t.v->fitScale();
    const struct
    {
        const char *where;
        QWidget *focus;
    } places[] = {{"the list", t.tree},
                  {"a button", t.v->findChild<QToolButton *>(u"cmdZoom_2"_s)},
                  {"the drawing", t.surface}};
    for (const auto &p : places) {
        SCOPED_TRACE(p.where);
        p.focus->setFocus();
        QTest::keyClick(p.focus, Qt::Key_Plus);
        EXPECT_NEAR(t.v->viewScale(), fit * 1.1, 1e-4);
        QTest::keyClick(p.focus, Qt::Key_Minus);
        EXPECT_NEAR(t.v->viewScale(), fit, 1e-4);
        QTest::keyClick(p.focus, Qt::Key_Plus);
        QTest::keyClick(p.focus, Qt::Key_0);
        EXPECT_NEAR(t.v->viewScale(), fit, 1e-4);
    }
    auto *filter = t.v->findChild<QLineEdit *>(u"txtFiltro"_s);
    ASSERT_NE(filter, nullptr);
    filter->setFocus();
    QTest::keyClicks(filter, u"0+-"_s);
    EXPECT_EQ(filter->text(), u"0+-"_s);
    EXPECT_NEAR(t.v->viewScale(), fit, 1e-4);
    filter->clear();

    // Ctrl+F from the list: the search window opens (and is closed here).
    bool opened = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            opened = qobject_cast<kx::pages::frmBrowser *>(w) != nullptr;
            w->close();
        }
    });
    poll.start(50);
    QTimer::singleShot(40000, [] {
        if (QWidget *w = QApplication::activeModalWidget()) w->close();
    });
    t.tree->setFocus();
    QTest::keyClick(t.tree, Qt::Key_F, Qt::ControlModifier);
    poll.stop();
    EXPECT_TRUE(opened);
}

// Every control a user reaches has a name that Qt's accessibility interface reads back, the same
// words the viewer shows, in its language.
TEST(ViewerDirect, EveryControlHasAnAccessibleName)
{
    Viewer t;
    t.open(u"D1"_s);
    const auto nameOf = [](QWidget *w) {
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
        return a ? a->text(QAccessible::Name) : u"<no interface>"_s;
    };
    int checked = 0;
    for (QWidget *w : t.v->findChildren<QWidget *>()) {
        const bool reached = qobject_cast<QAbstractButton *>(w) || qobject_cast<QComboBox *>(w) ||
                             qobject_cast<QTreeWidget *>(w) || qobject_cast<QLineEdit *>(w);
        if (!reached || !w->isVisible()) continue;
        ++checked;
        EXPECT_FALSE(nameOf(w).trimmed().isEmpty()) << w->objectName().toStdString();
    }
    EXPECT_GT(checked, 20);
    auto *print = t.v->findChild<QToolButton *>(u"cmdStampa"_s);
    EXPECT_EQ(nameOf(print), print->toolTip());
    auto *code = t.v->findChild<QLineEdit *>(u"testo0_1"_s);
    EXPECT_EQ(nameOf(code), t.v->findChild<QLabel *>(u"Label1_0"_s)->text() + u" 2"_s);
    EXPECT_EQ(nameOf(t.tree), t.v->findChild<QGroupBox *>(u"Frame3D1"_s)->title());
}

TEST(ViewerDirect, PartRowShowsEveryPlaceAndCopiesItsLink)
{
    Viewer t;
    t.open(u"D1"_s);
    const auto onPart = pixelOnlyIn(0, t.surface->size());
    ASSERT_TRUE(onPart);
    movePointer(t.surface, *onPart);
    ASSERT_EQ(rowText(t.v.get(), 0, 0), u"K-1"_s);
    const float fit = t.v->fitScale();

    // A click on the row's description frames both places of K-1 and outlines them.
    auto *description = t.v->findChild<QLineEdit *>(u"testo1_0"_s);
    t.v->findChild<QToolButton *>(u"cmdZoom_1"_s)->click();
    QTest::mouseClick(description, Qt::LeftButton);
    // The two places lie in opposite corners: the fitted view shows them best.
    EXPECT_FLOAT_EQ(t.v->viewScale(), fit);
    const QRectF viewRect(0, 0, t.view->width(), t.view->height());
    for (int z : {0, 1})
        EXPECT_TRUE(viewRect.contains(zoneInView(t, z))) << "zone " << z;
    EXPECT_EQ(outlinesShowing(t, {0, 1}, kx::HighlightColours[1]), 2);
    EXPECT_EQ(rowText(t.v.get(), 0, 0), u"K-1"_s) << "the rows keep their texts";
    EXPECT_EQ(rowText(t.v.get(), 1, 0), u"Vite M6"_s);
    // The flash ends with the outlines drawn.
    QTest::qWait(1200);
    EXPECT_EQ(outlinesShowing(t, {0, 1}, kx::HighlightColours[1]), 2);

    // The context menu copies the link that opens this drawing with this part.
    auto *code = t.v->findChild<QLineEdit *>(u"testo0_0"_s);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(5, 5),
                                code->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(code, &menuEvent);
    auto *menu = t.v->findChild<QMenu *>(u"mnuParte"_s);
    ASSERT_NE(menu, nullptr);
    auto *copy = menu->findChild<QAction *>(u"actCopiaCollegamento"_s);
    ASSERT_NE(copy, nullptr);
    copy->trigger();
    menu->close();
    const QString catalogue = QString::fromLatin1(QUrl::toPercentEncoding(t.cat.name));
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              u"kestrix://open?catalogue="_s + catalogue + u"&drawing=D1&part=K-1"_s);
    // The link's own separators, blanks and quotes in a code are percent-encoded.
    EXPECT_EQ(t.v->LinkTo(u"A B'1&x=2"_s),
              u"kestrix://open?catalogue="_s + catalogue + u"&drawing=D1&part=A%20B%271%26x%3D2"_s);
}

// Values longer than their boxes, as catalogues have them: codes and descriptions show their
// start, prices show whole, and the tool tips hold the whole values. A grab of the rows is saved
// under build/screens/ to look at.
TEST(ViewerDirect, PartRowsShowLongValuesFromTheirStart)
{
    Viewer t;
    t.open(u"D6"_s);
    ASSERT_TRUE(t.surface->isVisible());
    movePointer(t.surface, QPoint(t.surface->width() * 7 / 20, t.surface->height() * 7 / 20));
    const auto box = [&](int column, int row) {
        return t.v->findChild<kx::ui::PartRowBox *>(u"testo%1_%2"_s.arg(column).arg(row));
    };
    ASSERT_NE(box(0, 0), nullptr);
    ASSERT_EQ(box(0, 1)->text(), u"K-9"_s);

    // The rows' face has Arial's metrics (scripts/install-deps.sh installs one): with it a
    // seven-digit price fits at the design size.
    const QString face = QFontInfo(box(2, 1)->font()).family();
    EXPECT_TRUE(QStringList({u"Arial"_s, u"Liberation Sans"_s, u"Arimo"_s}).contains(face))
        << face.toStdString();
    const QString bigPrice = kx::FormatPrice(MUtil::Currency{123456785000}, QLocale());
    const QString price = kx::FormatPrice(MUtil::Currency{12345678900}, QLocale());
    const struct
    {
        int column, row;
        QString value;
        bool whole;
    } rows[] = {
        {0, 0, u"LONGCODE-0123456789-ABCDEFGHIJ"_s, false},
        {1, 0,
         u"Guarnizione coperchio frizione lato volano, rinforzata con inserto metallico e "
         u"anello di tenuta"_s,
         false},
        {2, 0, bigPrice, true},
        {0, 1, u"K-9"_s, true},
        {1, 1, u"Dado"_s, true},
        {2, 1, price, true},
    };
    for (const auto &r : rows) {
        kx::ui::PartRowBox *b = box(r.column, r.row);
        SCOPED_TRACE(r.value.toStdString());
        EXPECT_EQ(b->text(), r.value);
        const QString shown = b->shownText();
        if (r.whole) {
            EXPECT_EQ(shown, r.value);
        } else {
            ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            EXPECT_GT(shown.size(), 8);
            EXPECT_TRUE(r.value.startsWith(shown.chopped(1))) << shown.toStdString();
        }
        EXPECT_LE(QFontMetricsF(b->shownFont(), b).horizontalAdvance(shown),
                  b->valueRect().width());
        const bool asDesigned = shown == r.value && b->shownFont() == b->font();
        EXPECT_EQ(b->toolTip(), asDesigned ? QString() : r.value);
    }
    EXPECT_EQ(box(2, 1)->shownFont(), box(2, 1)->font());
    EXPECT_LT(box(2, 0)->shownFont().pointSizeF(), box(2, 0)->font().pointSizeF());
    // Resting the pointer on the cut code shows it whole.
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), box(0, 0)->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(box(0, 0), &help);
    EXPECT_EQ(QToolTip::text(), u"LONGCODE-0123456789-ABCDEFGHIJ"_s);
    QToolTip::hideText();

    const QString dir = kxtest::binaryDir() + u"/screens"_s;
    QDir().mkpath(dir);
    EXPECT_TRUE(t.v->findChild<QWidget *>(u"fANA"_s)->grab().save(dir + u"/part-rows-long.png"_s));

    // A click on the cut code's row still finds its part: it alone stays outlined.
    QTest::mouseClick(box(0, 0), Qt::LeftButton);
    EXPECT_EQ(outlinesShowing(t, {0}, kx::HighlightColours[1]), 1);
    EXPECT_EQ(outlinesShowing(t, {1}, kx::HighlightColours[2]), 0);
}

// The part rows' menu and Qt's own dialogs speak the language shown: the catalogue's wording
// where it has one, else ours; choosing another language switches both.
TEST(ViewerDirect, PartRowMenuAndQtDialogsSpeakTheLanguageShown)
{
    Viewer t;
    const QString ini = t.cat.folder + u'/' + t.cat.name + u".ini"_s;
    ASSERT_TRUE(MUtil::ProfileWrite(ini, u"infogen"_s, u"Des.Lingua 3"_s, u"English"_s));
    ASSERT_TRUE(
        MUtil::ProfileWrite(ini, u"lingua2"_s, u"Copia collegamento"_s, u"Verweis kopieren"_s));
    // The design wording, as it was written back into every section before there was ours.
    ASSERT_TRUE(
        MUtil::ProfileWrite(ini, u"lingua3"_s, u"Mostra nel disegno"_s, u"Mostra nel disegno"_s));
    t.v->init();
    auto *languages = t.v->findChild<QComboBox *>(u"cmbLingua"_s);
    ASSERT_EQ(languages->count(), 3);
    t.open(u"D1"_s);
    const auto onPart = pixelOnlyIn(0, t.surface->size());
    ASSERT_TRUE(onPart);
    movePointer(t.surface, *onPart);
    auto *code = t.v->findChild<QLineEdit *>(u"testo0_0"_s);

    const auto menuTexts = [&] {
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                code->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(code, &event);
        std::unique_ptr<QMenu> menu(t.v->findChild<QMenu *>(u"mnuParte"_s));
        QStringList texts;
        if (menu)
            for (QAction *a : menu->actions())
                texts << a->text();
        return texts;
    };
    const auto yesNo = [] {
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        return QStringList{box.button(QMessageBox::Yes)->text(),
                           box.button(QMessageBox::No)->text()};
    };
    // The folder picker of the setup builder is Qt's own file dialog.
    const auto lookIn = [] {
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        auto *label = dialog.findChild<QLabel *>(u"lookInLabel"_s);
        return label ? label->text() : u"<missing>"_s;
    };
    const struct
    {
        int index;
        QStringList menu, buttons;
        QString lookIn;
    } cases[] = {
        {0,
         {u"Mostra nel disegno"_s, u"Copia collegamento"_s},
         {u"&Sì"_s, u"&No"_s},
         u"Cerca in:"_s},
        {2, {u"Show in drawing"_s, u"Copy link"_s}, {u"&Yes"_s, u"&No"_s}, u"Look in:"_s},
        {1,
         {u"In der Zeichnung zeigen"_s, u"Verweis kopieren"_s},
         {u"&Ja"_s, u"&Nein"_s},
         u"Suchen in:"_s},
        {0,
         {u"Mostra nel disegno"_s, u"Copia collegamento"_s},
         {u"&Sì"_s, u"&No"_s},
         u"Cerca in:"_s},
    };
    for (const auto &c : cases) {
        languages->setCurrentIndex(c.index);
        SCOPED_TRACE(languages->currentText().toStdString());
        EXPECT_EQ(menuTexts(), c.menu);
        EXPECT_EQ(yesNo(), c.buttons);
        EXPECT_EQ(lookIn(), c.lookIn);
    }
    // Each section now holds the wording shown, for a translator to review.
    EXPECT_EQ(MUtil::ProfileRead(ini, u"lingua3"_s, u"Mostra nel disegno"_s), u"Show in drawing"_s);
    EXPECT_EQ(MUtil::ProfileRead(ini, u"lingua2"_s, u"Mostra nel disegno"_s),
              u"In der Zeichnung zeigen"_s);
    EXPECT_EQ(MUtil::ProfileRead(ini, u"lingua2"_s, u"Copia collegamento"_s),
              u"Verweis kopieren"_s);
}

TEST(ViewerDirect, OpeningByCodeSelectsTheDrawingAndOutlinesThePart)
{
    Viewer t;
    EXPECT_FALSE(t.v->ApriDisegno(u"NOPE"_s, u"K-1"_s));
    EXPECT_FALSE(t.v->ApriDisegno(u"_CAT_MOT"_s));
    ASSERT_TRUE(t.v->ApriDisegno(u"d1"_s, u"K-2"_s));
    ASSERT_NE(t.tree->currentItem(), nullptr);
    EXPECT_EQ(t.tree->currentItem()->text(0), u"D1"_s);
    EXPECT_EQ(kx::viewerState().CurrentDrawingKey, u"D1"_s);
    EXPECT_EQ(outlinesShowing(t, {2}, kx::HighlightColours[1]), 1);
    EXPECT_EQ(outlinesShowing(t, {0}, kx::HighlightColours[1]), 0);
    EXPECT_GT(t.v->viewScale(), t.v->fitScale());
    // A part the drawing does not hold: the drawing opens fitted, nothing outlined.
    ASSERT_TRUE(t.v->ApriDisegno(u"D1"_s, u"ZZ"_s));
    EXPECT_FLOAT_EQ(t.v->viewScale(), t.v->fitScale());
    EXPECT_FALSE(t.v->MostraParte(u"ZZ"_s));
}

TEST(ViewerDirect, SearchResultOpensItsDrawingThroughTheBrowserWindow)
{
    Viewer t;
    t.open(u"D1"_s);
    bool clicked = false;
    QTimer poll;
    int waited = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *w = qobject_cast<kx::pages::frmBrowser *>(QApplication::activeModalWidget());
        if (!w || !w->isVisible() || clicked) return;
        waited += 100;
        const int links =
            w->evaluate(u"document.querySelectorAll('a.apri').length"_s, 2000).toInt();
        if (links < 2 && waited < 20000) return;
        clicked = true;
        // The second result: V-1 on the vector drawing D5.
        w->evaluate(u"document.querySelectorAll('a.apri')[1].click(); 1"_s, 2000);
        if (waited >= 20000) w->close();
    });
    poll.start(100);
    // Whatever happens, the modal window does not outlive the test.
    QTimer::singleShot(40000, [] {
        if (QWidget *w = QApplication::activeModalWidget()) w->close();
    });
    t.v->findChild<QToolButton *>(u"cmdCerca_0"_s)->click();
    poll.stop();
    ASSERT_TRUE(clicked);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the window closed";
    EXPECT_EQ(kx::viewerState().CurrentDrawingKey, u"D5"_s);
    EXPECT_EQ(t.tree->currentItem()->text(0), u"D5"_s);
    EXPECT_EQ(outlinesShowing(t, {0}, kx::HighlightColours[1]), 1);
    EXPECT_TRUE(t.v->isEnabled());
}

TEST(ViewerDirect, VectorDrawingStaysSharpAtDeepZoom)
{
    Viewer t;
    auto *surface = qobject_cast<kx::view::DrawingSurface *>(t.surface);
    ASSERT_NE(surface, nullptr);
    t.open(u"D5"_s);
    ASSERT_TRUE(t.surface->isVisible());
    EXPECT_EQ(kx::viewerState().zones.ZoneCount, 1);
    EXPECT_NEAR(t.surface->width(), 800 * t.v->viewScale(), 1.0);
    const qreal dpr = t.surface->devicePixelRatioF();
    auto barEdge = [&] { return qRound(t.surface->width() * 400.5 / 800); };
    // Zoom to about 800 % about the bar's left edge (x = 400.5 of 800, y = 300 of 600).
    for (int i = 0; i < 22; ++i)
        wheel(t.surface, QPoint(barEdge(), qRound(t.surface->height() / 2.0)), 120);
    EXPECT_NEAR(t.v->viewScale() / t.v->fitScale(), std::pow(1.1, 22), 0.01);
    EXPECT_EQ(t.zoomLabel(), u"814 %"_s);
    const int edge = barEdge();
    const int y = t.surface->height() / 2;
    // At once, before any sharp rendering: the drawing scaled from what was rendered before,
    // already in place (inside the bar dark, outside it light).
    {
        EXPECT_FALSE(surface->isSettled());
        const QImage now = t.surface->grab(QRect(edge - 40, y - 2, 80, 4)).toImage();
        EXPECT_LT(qGray(now.pixel(now.width() - 2, now.height() / 2)), 60);
        EXPECT_GT(qGray(now.pixel(1, now.height() / 2)), 200);
    }
    // Once the view stays, the part in sight is rendered at the scale shown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return surface->isSettled(); }, 10000));

    // A strip across the bar's left edge, in the screen's own pixels.
    const QImage shot = t.surface->grab(QRect(edge - 12, y - 2, 24, 4)).toImage();
    EXPECT_EQ(shot.width(), qRound(24 * dpr));
    // From white to black within two pixels: drawn as vector, not a picture enlarged eight times.
    int grey = 0;
    const int row = shot.height() / 2;
    for (int x = 0; x < shot.width(); ++x) {
        const int v = qGray(shot.pixel(x, row));
        grey += v > 30 && v < 225;
    }
    EXPECT_LE(grey, 2);
    EXPECT_LT(qGray(shot.pixel(shot.width() - 2, row)), 30);
    EXPECT_GT(qGray(shot.pixel(1, row)), 225);

    // The part in sight, pixel for pixel, is what the drawing rendered directly at this scale
    // gives.
    const QRect sight = t.surface->visibleRegion().boundingRect();
    ASSERT_FALSE(sight.isEmpty());
    const QImage shown =
        t.surface->grab(sight).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage direct(shown.size(), QImage::Format_ARGB32_Premultiplied);
    direct.fill(Qt::white);
    {
        QSvgRenderer svg(svgDrawing());
        svg.setAspectRatioMode(Qt::IgnoreAspectRatio);
        QPainter p(&direct);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(dpr, dpr);
        p.translate(-sight.topLeft());
        svg.render(&p, QRectF(QPointF(0, 0), QSizeF(t.surface->size())));
    }
    int differing = 0;
    for (int yy = 0; yy < shown.height(); ++yy)
        for (int xx = 0; xx < shown.width(); ++xx)
            differing += std::abs(qGray(shown.pixel(xx, yy)) - qGray(direct.pixel(xx, yy))) > 2;
    EXPECT_EQ(differing, 0) << "of " << shown.width() * shown.height() << " pixels";

    // Hovering over the zone works as on a picture, and its outline lies on the bar's edge.
    movePointer(t.surface, QPoint(edge + 20, y));
    EXPECT_EQ(rowText(t.v.get(), 0, 0), u"V-1"_s);
    const QImage lit = t.surface->grab(QRect(edge - 6, y - 2, 12, 4)).toImage();
    int outlineAt = -1;
    for (int x = 0; x < lit.width() && outlineAt < 0; ++x)
        if ((lit.pixel(x, lit.height() / 2) & 0xffffff) == (kx::HighlightColours[1] & 0xffffff))
            outlineAt = x;
    ASSERT_GE(outlineAt, 0) << "no outline near the bar's edge";
    EXPECT_NEAR(outlineAt / dpr, 6.0, 1.5);
}

// The viewer's message boxes bear the catalogue's title in the language shown, not the program's
// name.
TEST(ViewerDirect, MessageBoxesBearTheCatalogueTitle)
{
    MessageRecorder messages;
    Viewer t;
    auto *download = t.v->findChild<QToolButton *>(u"cmdDownload"_s);
    ASSERT_NE(download, nullptr);
    download->click(); // asks first; the recorder's OK is no Yes, so nothing is downloaded
    ASSERT_EQ(messages.titles.size(), 1);
    EXPECT_EQ(messages.titles.last(), u"Banco Ricambi"_s);
    auto *languages = t.v->findChild<QComboBox *>(u"cmbLingua"_s);
    ASSERT_EQ(languages->count(), 2);
    languages->setCurrentIndex(1);
    download->click();
    EXPECT_EQ(messages.titles.last(), u"Werkbank Teile"_s);
    languages->setCurrentIndex(0);

    // A catalogue whose INI file names no title: the default title, as the viewer's own title
    // property gives it.
    QFile::remove(t.cat.folder + u'/' + t.cat.name + u".ini"_s);
    download->click();
    EXPECT_EQ(messages.titles.last(), u"Ricambi"_s);
    EXPECT_EQ(messages.titles.last(), t.v->TitoloProgramma());
    EXPECT_FALSE(messages.titles.contains(QString()));
}

// The demo catalogue offline at the two screen sizes of the README: a part framed and outlined,
// then the vector drawing zoomed in. Saved under build/screens/.
TEST(ViewerDirect, DemoScreens)
{
    SampleCatalogue sample;
    if (!sample.fromDemo()) GTEST_SKIP() << "the demo catalogue is not there";
    const QString name = sample.title();
    const QString folder = gHome->dataHome() + u"/demo-screens/"_s + name;
    ASSERT_TRUE(sample.makeDataFolder(folder));
    SettingsStore::SaveSetting(SettingsStore::App, name, u"Percorso"_s, folder);
    SettingsStore::SaveSetting(SettingsStore::App, name, u"Listino"_s, u"0"_s);
    const auto part = findRepeatedPart(MUtil::ReadTextFile(folder + u"/immagini.xml"_s));
    ASSERT_TRUE(part);
    const QString dir = kxtest::binaryDir() + u"/screens"_s;
    QDir().mkpath(dir);
    for (const QSize size : {QSize(1280, 800), QSize(1920, 1080)}) {
        TestHost host(name);
        xRicambi v;
        v.setHost(&host);
        v.resize(size);
        v.show();
        v.readProperties(QVariantMap{{u"Offline"_s, true}, {u"Listino"_s, u"0"_s}});
        ASSERT_TRUE(v.ApriDisegno(part->drawing, part->code));
        const QString tag = u"%1x%2"_s.arg(size.width()).arg(size.height());
        v.grab().save(dir + u"/viewer-row-framed-"_s + tag + u".png"_s);
        // The last drawing of the demo is an SVG drawing: zoomed in about its middle.
        auto *tree = v.findChild<QTreeWidget *>(u"tvImmagini"_s);
        QTreeWidgetItem *last = tree->topLevelItem(tree->topLevelItemCount() - 1);
        last = last->child(last->childCount() - 1);
        ASSERT_TRUE(v.ApriDisegno(last->text(0)));
        auto *surface = v.findChild<QWidget *>(u"Picture1"_s);
        for (int i = 0; i < 15; ++i)
            wheel(surface, QPoint(surface->width() / 2, surface->height() / 2), 120);
        auto *drawing = qobject_cast<kx::view::DrawingSurface *>(surface);
        ASSERT_TRUE(QTest::qWaitFor([&] { return drawing->isSettled(); }, 10000));
        v.grab().save(dir + u"/viewer-vector-"_s + tag + u".png"_s);
    }
}

int main(int argc, char **argv)
{
    TempHome home;
    gHome = &home;
    return kxtest::RunBrowserTests(argc, argv);
}
