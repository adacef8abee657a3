// The viewer's search and print buttons, clicked as a user would: online they fill and click the
// host page's form, offline they open the browser window on the built page.
#include "BrowserTestMain.h"
#include "FakeHostPage.h"
#include "TestFiles.h"
#include "control/core/ViewerState.h"
#include "control/pages/PageSchemes.h"
#include "control/pages/frmBrowser.h"
#include "control/xRicambi.h"
#include "util/MUtil.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QWebEngineView>

#include <functional>

using kx::pages::frmBrowser;

namespace {

// Looks a tool button up by its object name; it returns null when no button has that name.
QToolButton *button(xRicambi &w, const char *name)
{
    return w.findChild<QToolButton *>(QLatin1String(name));
}

// Clicks `b`; once the browser window is the modal window, waits until `done(window)` holds
// (polling, at most 20 s), notes what `look` finds, and closes it. False when no window came.
bool clickAndLook(QToolButton *b, const std::function<bool(frmBrowser &)> &done,
                  const std::function<void(frmBrowser &)> &look)
{
    // The timer can fire only while click() runs a nested event loop, that is while the modal
    // window is open. So seen turns true only when the click opened a window, and stopping poll
    // after click() keeps it from firing later.
    bool seen = false;
    QTimer poll;
    int waited = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *w = qobject_cast<frmBrowser *>(QApplication::activeModalWidget());
        if (!w || !w->isVisible()) return;
        // Ticks count only once the window is visible. After 200 such ticks look() runs even if
        // done() never held, and the caller's checks then fail on what it saw.
        waited += 100;
        if (!done(*w) && waited < 20000) return;
        // The timer stops before the window closes, so no later tick can look at the same window a
        // second time.
        poll.stop();
        seen = true;
        look(*w);
        w->close();
    });
    poll.start(100);
    b->click();
    poll.stop();
    return seen;
}

// Each test gets its own data folder and a fake host page. SetUp writes the viewer state, which is
// global, so every test starts from the same drawing, language and image.
class ViewerButtons : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    kxtest::FakeHostPage page;

    void SetUp() override
    {
        qputenv("KESTRIX_CODEPAGE", "65001");
        // ProgName also names the language file read offline; the print test writes Prova.ini for
        // this reason.
        MUtil::context().ProgName = QStringLiteral("Prova");
        MUtil::context().DataFolder = dir.path();
        // Language 2 reaches the host form as "set 1=2", and its section lingua2 gives the offline
        // print heading.
        kx::viewerState().CurrentLanguage = 2;
        kx::viewerState().LanguageSection = QStringLiteral("lingua2");
        kx::viewerState().CurrentDrawingKey = QStringLiteral("EXP-02");
        kx::viewerState().CurrentImageFile = QStringLiteral("EXP-02.png");
        // The form's children by index are 0 img, 1 lng, 2 lst, 3 ricerca and 4 stampa; these are
        // the indices in the recorded calls below.
        page.children = std::vector<std::optional<QString>>{
            QStringLiteral("img"), QStringLiteral("lng"), QStringLiteral("lst"),
            QStringLiteral("ricerca"), QStringLiteral("stampa")};
    }
};

} // namespace

TEST_F(ViewerButtons, OnlineFillsTheHostFormAndClicks)
{
    xRicambi w;
    w.setOffline(false);
    w.setListino(QStringLiteral("3"));
    w.setHostPage(&page);

    button(w, "cmdCerca_1")->click();
    // cmdCerca_1 searches the shown drawing: field 0 gets the drawing key, field 1 the language
    // and field 2 the price list set above, then button 3 is clicked.
    EXPECT_EQ(page.calls, (QStringList{"set 0=EXP-02", "set 1=2", "set 2=3", "click 3"}));
    page.calls.clear();
    button(w, "cmdCerca_0")->click();
    // cmdCerca_0 searches every drawing and sends * in place of the key.
    EXPECT_EQ(page.calls, (QStringList{"set 0=*", "set 1=2", "set 2=3", "click 3"}));
    page.calls.clear();
    button(w, "cmdStampa")->click();
    EXPECT_EQ(page.calls, (QStringList{"set 0=EXP-02.png", "set 1=2", "set 2=3", "click 4"}))
        << "printing sends the picture's file name";

    page.calls.clear();
    // With no image file the print button does nothing online, and no window opens either.
    kx::viewerState().CurrentImageFile.clear();
    button(w, "cmdStampa")->click();
    EXPECT_EQ(page.calls, QStringList()) << "no drawing shown: nothing";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(ViewerButtons, OfflineSearchOpensTheWindowWithTheControlDisabled)
{
    const QString d = dir.path();
    // Offline the search page is built from these templates. $DETTAGLIO becomes one dettaglio.htm
    // row per matching record of assiemi.xml, and txtIMG holds the searched drawing.
    EXPECT_TRUE(
        kxtest::writeFile(d + "/ricerca.htm", "<input id=\"txtIMG\"><table>$DETTAGLIO</table>"));
    EXPECT_TRUE(kxtest::writeFile(d + "/dettaglio.htm", "<tr><td>$CODICE</td></tr>"));
    EXPECT_TRUE(kxtest::writeFile(d + "/assiemi.xml",
                                  "<DATI><R><ARTICOLO>EXP-01</ARTICOLO><COD>A-1</COD></R>"
                                  "<R><ARTICOLO>EXP-02</ARTICOLO><COD>B-2</COD></R></DATI>"));
    xRicambi w;
    w.setOffline(true);
    w.show();

    // Reads the text of every table cell of the built page, which here means the codes of the
    // listed parts.
    auto rows = [](frmBrowser &b) {
        return b
            .evaluate(QStringLiteral("Array.from(document.querySelectorAll('td'))"
                                     ".map(function(e){return e.textContent;})"))
            .toStringList();
    };
    // cmdCerca_1 keeps the records whose ARTICOLO equals the drawing key, so EXP-02 gives only
    // B-2. cmdCerca_0, or no drawing at all, lists both codes and leaves txtIMG empty.
    const struct
    {
        const char *button;
        QString drawing;
        QStringList codes;
        QString field;
    } cases[] = {
        {"cmdCerca_1", QStringLiteral("EXP-02"), {"B-2"}, QStringLiteral("EXP-02")},
        {"cmdCerca_0", QStringLiteral("EXP-02"), {"A-1", "B-2"}, QString()},
        {"cmdCerca_1", QString(), {"A-1", "B-2"}, QString()}, // no drawing: every part
    };
    // A QPointer reads as null once its view is destroyed, so comparing with the previous opening
    // never touches a freed object.
    QPointer<QWebEngineView> previous;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button);
        kx::viewerState().CurrentDrawingKey = c.drawing;
        QStringList codes;
        QString field;
        bool enabledMeanwhile = true;
        QPointer<QWebEngineView> browser;
        // Waits until the rows equal the expected list, because the page loads after the window
        // shows.
        const bool seen = clickAndLook(
            button(w, c.button), [&](frmBrowser &b) { return rows(b) == c.codes; },
            [&](frmBrowser &b) {
                codes = rows(b);
                field = b.Valore(QStringLiteral("txtIMG"));
                // Read while the window is still open, to see that the control stayed disabled
                // meanwhile.
                enabledMeanwhile = w.isEnabled();
                browser = b.browser();
            });
        ASSERT_TRUE(seen);
        EXPECT_EQ(codes, c.codes);
        EXPECT_EQ(field, c.field);
        EXPECT_FALSE(enabledMeanwhile) << "the control takes no input while the window is open";
        // The control is enabled again once the window has closed.
        EXPECT_TRUE(w.isEnabled());
        EXPECT_TRUE(browser && browser != previous) << "a new browser for each opening";
        previous = browser;
    }
}

TEST_F(ViewerButtons, OfflinePrintShowsThePrintPage)
{
    const QString d = dir.path();
    // The page and the sheet are headed in the language shown (English here).
    EXPECT_TRUE(kxtest::writeFile(d + "/stampa.htm", "<title>Stampa</title><h1 id=\"h\">Stampa</h1>"
                                                     "<img id=\"p\" src=\"$PATHIMMAGINE\">"));
    // The key Stampa=Print in section lingua2 replaces Stampa in both heading and title, and
    // $PATHIMMAGINE takes the picture's path.
    EXPECT_TRUE(kxtest::writeFile(d + "/Prova.ini", "[lingua2]\r\nStampa=Print\r\n"));
    // The picture is 20 pixels wide, so a naturalWidth of 20 shows that this very file was loaded.
    QImage img(20, 10, QImage::Format_RGB32);
    img.fill(Qt::blue);
    ASSERT_TRUE(img.save(d + "/EXP-02.png"));
    xRicambi w;
    w.setOffline(true);
    w.show();

    int width = 0;
    QString shown, heading, title;
    const bool seen = clickAndLook(
        button(w, "cmdStampa"),
        [](frmBrowser &b) {
            return b.evaluate(QStringLiteral("document.getElementById('p')&&"
                                             "document.getElementById('p').naturalWidth"))
                       .toInt() > 0;
        },
        [&](frmBrowser &b) {
            width = b.evaluate(QStringLiteral("document.getElementById('p').naturalWidth")).toInt();
            shown = b.browser()->url().toLocalFile();
            heading =
                b.evaluate(QStringLiteral("document.getElementById('h').textContent")).toString();
            title = b.evaluate(QStringLiteral("document.title")).toString();
        });
    ASSERT_TRUE(seen);
    EXPECT_EQ(width, 20);
    EXPECT_EQ(heading, QStringLiteral("Print"));
    EXPECT_EQ(title, QStringLiteral("Print"));
    // The built page is written as _stampa.htm in the data folder and shown from there.
    EXPECT_EQ(shown, d + "/_stampa.htm");

    kx::viewerState().CurrentImageFile.clear();
    // With no image file no window opens, so clickAndLook returns false.
    EXPECT_FALSE(clickAndLook(
        button(w, "cmdStampa"), [](frmBrowser &) { return true; }, [](frmBrowser &) {}));
}

int main(int argc, char **argv)
{
    return kxtest::RunBrowserTests(argc, argv);
}
