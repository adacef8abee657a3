// The host page answered from a live page in the browser engine, the page's saved properties,
// the windows a page opens and their printing, and the host window's start and failure paths.

#include "HostTestApp.h"
#include "TreePaths.h"
#include "control/core/PropertyBag.h"
#include "host/GuardedWebPage.h"
#include "host/HostWindow.h"
#include "host/ObjectParams.h"
#include "host/PageScript.h"
#include "host/PopupWindow.h"
#include "host/ScriptHostPage.h"

#include <QFile>
#include <QFont>
#include <QPrinter>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <memory>

using namespace kxhost;
using namespace kxhosttest;

namespace {

// The return value is kept only so registration runs during static initialization; gtest then owns
// the AppEnvironment and sets it up before any test here runs.
[[maybe_unused]] auto *const gEnv = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

// Each test must call open before touching page or host, which stay null until then.
class LivePage : public ::testing::Test
{
protected:
    // Loads the fixture and waits for it before building the host over the loaded page, with a
    // 60000 ms limit for every host call.
    void open(const QString &fixture)
    {
        page = std::make_unique<QWebEnginePage>();
        ASSERT_TRUE(loadAndWait(page.get(), fixtureUrl(fixture))) << qPrintable(fixture);
        // Generous: on a loaded machine a script may wait seconds for the page's thread; only
        // the time-out test below asks for a short one.
        host = std::make_unique<ScriptHostPage>(page.get(), 60000);
    }
    // A script that fails or runs past 60 s gives an invalid QVariant, whose toString is empty, so
    // the comparison fails instead of crashing.
    QVariant eval(const QString &script)
    {
        return runPageScript(page.get(), script, 60000).value_or(QVariant());
    }

    // Owned by the test; the host refers to it and does not keep it alive.
    std::unique_ptr<QWebEnginePage> page;
    // Declared after page, so it is destroyed before the page it refers to.
    std::unique_ptr<ScriptHostPage> host;
};

TEST_F(LivePage, DocumentMembers)
{
    open(QStringLiteral("host.htm"));
    EXPECT_EQ(host->title(), QStringLiteral("Demo Ricambi"));
    EXPECT_EQ(host->url(), fixtureUrl(QStringLiteral("host.htm")).toString());
    EXPECT_TRUE(host->recalc());
}

TEST_F(LivePage, FirstFormDirectChildrenInOrder)
{
    open(QStringLiteral("host.htm"));
    // Only the first form counts, and only its direct children: "nested" and "img2" never show.
    ASSERT_EQ(host->childCount(), 9);
    // Child 0 is "img", child 4 is "ricerca", child 7 is "lbl"; an empty string is a direct child
    // with no id.
    const QStringList ids = {"img", "lng", "lst", "", "ricerca", "stampa", "setup", "lbl", ""};
    for (int i = 0; i < ids.size(); ++i)
        EXPECT_EQ(host->childId(i), ids.at(i)) << "child " << i;
    // Out-of-range indexes, negative or from childCount on, give nullopt, which differs from the
    // empty id of a child without one.
    for (int i : {-1, 9, 1000})
        EXPECT_EQ(host->childId(i), std::nullopt) << "child " << i;
}

TEST_F(LivePage, ValuesArriveExactlyAndClickSeesThem)
{
    open(QStringLiteral("host.htm"));
    // Texts that would break a script built by pasting them in.
    const QStringList values = {
        QStringLiteral("*"),
        QStringLiteral("it's \"quoted\""),
        QStringLiteral("back\\slash\\"),
        QStringLiteral("two\nlines\r\n"),
        QStringLiteral("</script><script>document.title='x'</script>"),
        QStringLiteral("sep\u2028par\u2029end"),
        QStringLiteral("pi\u00f1\u00f3n \u00e0 \U0001F527"),
        QStringLiteral("'); document.title = 'hijacked'; ('"),
        QString(),
    };
    // Each value is written through child index 0 and read back by the id "img", so the text must
    // reach the element unchanged; the null QString reads back as an empty value.
    for (const QString &v : values) {
        ASSERT_TRUE(host->setChildValue(0, v)) << qPrintable(v);
        EXPECT_EQ(eval(QStringLiteral("document.getElementById('img').value")).toString(), v)
            << qPrintable(v);
    }
    // The unchanged title shows that none of the values above ran as script.
    EXPECT_EQ(host->title(), QStringLiteral("Demo Ricambi"));

    // Children 0, 1 and 2 are "img", "lng" and "lst"; the title expected after clicking child 4
    // holds their three values in that order, so they reached the page before the click.
    ASSERT_TRUE(host->setChildValue(0, QStringLiteral("D-12")));
    ASSERT_TRUE(host->setChildValue(1, QStringLiteral("2")));
    ASSERT_TRUE(host->setChildValue(2, QStringLiteral("0")));
    ASSERT_TRUE(host->clickChild(4));
    EXPECT_EQ(host->title(), QStringLiteral("clicked:D-12/2/0"));

    // Index 9 equals childCount, one past the last child.
    EXPECT_FALSE(host->setChildValue(9, QStringLiteral("x")));

    // Captions: a button's text changes; a field that shows no caption refuses.
    ASSERT_TRUE(host->setChildCaption(4, QStringLiteral("Suchen <b>&amp;</b>")));
    // The tags and the entity come back verbatim in textContent, so the caption is set as text and
    // not parsed as markup.
    EXPECT_EQ(eval(QStringLiteral("document.getElementById('ricerca').textContent")).toString(),
              QStringLiteral("Suchen <b>&amp;</b>"));
    // Child 2 is "lst", a field without a caption; 9 is out of range and -1 is negative.
    EXPECT_FALSE(host->setChildCaption(2, QStringLiteral("x")));
    EXPECT_FALSE(host->setChildCaption(9, QStringLiteral("x")));
    EXPECT_FALSE(host->clickChild(-1));
}

TEST_F(LivePage, HideKeepsPlaceAndHrefIsAbsolute)
{
    open(QStringLiteral("host.htm"));
    // Serializing the bounding box as JSON lets a single string comparison cover position and size
    // together.
    const QString rect = QStringLiteral("JSON.stringify(document.getElementById('lbl')"
                                        ".getBoundingClientRect())");
    const QString before = eval(rect).toString();
    // Child 7 is "lbl".
    ASSERT_TRUE(host->hideChild(7));
    EXPECT_EQ(eval(QStringLiteral("getComputedStyle(document.getElementById('lbl')).visibility"))
                  .toString(),
              QStringLiteral("hidden"));
    EXPECT_EQ(eval(rect).toString(), before) << "a hidden element keeps its place";
    // "lng" stays visible: only the chosen child is hidden.
    EXPECT_EQ(eval(QStringLiteral("getComputedStyle(document.getElementById('lng')).visibility"))
                  .toString(),
              QStringLiteral("visible"));

    // Child 6 is "setup"; only the end of the href is checked because its absolute prefix depends
    // on where the fixture folder lies.
    const auto href = host->childHref(6);
    ASSERT_TRUE(href.has_value());
    EXPECT_TRUE(href->endsWith(QStringLiteral("/tests/host/data/dati/SetupKx.exe")))
        << qPrintable(*href);
    // Child 0 is an input, which has no href.
    EXPECT_EQ(host->childHref(0), std::nullopt) << "an input has no href";
    EXPECT_FALSE(host->hideChild(42));
}

// Without a form every child call fails, and childCount is nullopt rather than 0; the title does
// not need a form and still answers.
TEST_F(LivePage, PageWithoutFormFailsEveryChildStep)
{
    open(QStringLiteral("noform.htm"));
    EXPECT_EQ(host->title(), QStringLiteral("No form"));
    EXPECT_EQ(host->childCount(), std::nullopt);
    EXPECT_EQ(host->childId(0), std::nullopt);
    EXPECT_FALSE(host->setChildValue(0, QStringLiteral("x")));
    EXPECT_FALSE(host->clickChild(0));
    EXPECT_FALSE(host->hideChild(0));
    EXPECT_EQ(host->childHref(0), std::nullopt);
}

TEST_F(LivePage, BusyPageTimesOutAndGonePageFails)
{
    open(QStringLiteral("busy.htm"));
    // 300 ms is far below the 3 s the page stays busy.
    host->setTimeout(300);
    // The page's own world keeps its thread busy for 3 s; the next script queues behind it.
    page->runJavaScript(QStringLiteral("busy(3000);"));
    QElapsedTimer t;
    t.start();
    // nullopt here is the time-out, not a missing title.
    EXPECT_EQ(host->title(), std::nullopt);
    // The 2500 ms bound is below the 3000 ms busy time, so a call that waited for the busy script
    // would fail this check.
    EXPECT_LT(t.elapsed(), 2500) << "the call gave up at its time-out";
    // Once the page answers again, calls work; the late answer of the timed-out call is dropped.
    host->setTimeout(10000);
    EXPECT_EQ(host->title(), QStringLiteral("Busy"));

    // The page is destroyed while the host still refers to it; the checks below require each call
    // to fail rather than use the destroyed page.
    page.reset();
    EXPECT_EQ(host->title(), std::nullopt);
    EXPECT_FALSE(host->recalc());
    EXPECT_EQ(host->childCount(), std::nullopt);
}

TEST(PageScript, StringLiteralsRoundTripThroughTheEngine)
{
    QWebEnginePage page;
    ASSERT_TRUE(loadAndWait(&page, fixtureUrl(QStringLiteral("noform.htm"))));
    QString all;
    // Every code unit from 1 to 255, control characters included.
    for (int c = 1; c < 0x100; ++c)
        all += QChar(c);
    const QStringList texts = {
        QString(),
        QStringLiteral("plain"),
        QStringLiteral("\"'\\`${x}"),
        all,
        QStringLiteral("\u2028\u2029\ufeff"),
        QStringLiteral("\U0001F527 \u20ac"),
    };
    for (const QString &text : texts) {
        // jsString turns the text into a script string literal; the parentheses make it an
        // expression whose value comes back, so equality proves the quoting loses nothing.
        const auto v = runPageScript(&page, QStringLiteral("(%1)").arg(jsString(text)), 5000);
        ASSERT_TRUE(v.has_value()) << qPrintable(jsString(text));
        EXPECT_EQ(v->toString(), text) << qPrintable(jsString(text));
    }
}

TEST(ObjectParams, SavedPropertiesFromParams)
{
    struct Case
    {
        const char *name;
        ParamList params;
        QVariantMap expected;
    };
    // The cases give the rules: names match whatever their case and take the control's spelling; a
    // switch reads true, false, -1 or 0, and anything else leaves it out; numbers are trimmed and
    // may be &H hex with an optional trailing &, so "&HFF&" gives 255; an unreadable number is
    // left out; Listino stays the exact text; of repeated names the first wins; unknown names stay
    // text and an empty name is dropped.
    const Case cases[] = {
        {"keys take the control's spelling",
         {{"listino", "3"}, {"OFFLINE", "False"}},
         {{"Listino", "3"}, {"Offline", false}}},
        {"switches from words and numbers",
         {{"Offline", "true"}, {"Enabled", "-1"}},
         {{"Offline", true}, {"Enabled", true}}},
        {"a switch that reads as nothing is left to the default",
         {{"Offline", "maybe"}, {"Enabled", "0"}},
         {{"Enabled", false}}},
        {"whole numbers in decimal and &H hex",
         {{"ForeColor", "&HFF&"}, {"BorderStyle", " 1 "}, {"BackColor", "&H00F0F8FF"}},
         {{"ForeColor", 255}, {"BorderStyle", 1}, {"BackColor", 0x00F0F8FF}}},
        {"numbers that do not read are left out",
         {{"BackStyle", "two"}, {"ForeColor", "&HZZ"}},
         {}},
        {"the price list stays text, leading zeros and blanks included",
         {{"Listino", " 007 "}},
         {{"Listino", " 007 "}}},
        {"the first of repeated names wins, unknown names stay text",
         {{"Listino", "1"}, {"LISTINO", "2"}, {"Colore", "blu"}, {"", "x"}},
         {{"Listino", "1"}, {"Colore", "blu"}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(propertiesFromParams(c.params), c.expected) << c.name;

    // The font goes in as QFont's own string form and comes out under PropKeys::Font as a QFont,
    // checked here by its family.
    QFont f(QStringLiteral("DejaVu Sans"), 11);
    const QVariantMap withFont = propertiesFromParams({{"font", f.toString()}});
    ASSERT_TRUE(withFont.contains(kx::PropKeys::Font));
    EXPECT_EQ(withFont.value(kx::PropKeys::Font).value<QFont>().family(),
              QStringLiteral("DejaVu Sans"));
}

TEST(Popups, FormSubmitToNewWindowOpensBrowserWindowThatPrintsPdf)
{
    // Parent of any window the page opens.
    QWidget owner;
    GuardedWebPage page(QWebEngineProfile::defaultProfile(), &owner);
    ASSERT_TRUE(loadAndWait(&page, fixtureUrl(QStringLiteral("host.htm"))));
    // The spy is made before the click so the window opened by the submit is recorded.
    QSignalSpy opened(&page, &GuardedWebPage::popupOpened);
    ScriptHostPage host(&page);
    ASSERT_TRUE(host.setChildValue(0, QStringLiteral("*")));
    ASSERT_TRUE(host.clickChild(5)); // the submit button; the form targets a new window
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    // The first argument of popupOpened is the new PopupWindow.
    auto *popup = opened.first().at(0).value<PopupWindow *>();
    ASSERT_NE(popup, nullptr);
    // The window has the owner as its parent but is still a top-level window.
    EXPECT_EQ(popup->parentWidget(), &owner);
    EXPECT_TRUE(popup->isWindow());
    ASSERT_TRUE(
        waitUntil([&] { return popup->windowTitle() == QStringLiteral("Search results"); }));
    EXPECT_EQ(popup->page()->url().fileName(), QStringLiteral("popup.htm"));
    // The query holds all three field names with the value set above and empty values for the
    // others, so the form was sent as a GET.
    EXPECT_EQ(popup->page()->url().query(), QStringLiteral("img=*&lng=&lst="));

    QTemporaryDir dir;
    // Prints into a PDF file inside the temporary folder, which is removed with dir.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("page.pdf")));
    // printDone carries success first and a message second, which is shown if the print failed.
    QSignalSpy done(popup, &PopupWindow::printDone);
    popup->printOn(printer);
    ASSERT_TRUE(waitUntil([&] { return !done.isEmpty(); }));
    EXPECT_TRUE(done.first().at(0).toBool()) << qPrintable(done.first().at(1).toString());
    QFile pdf(printer.outputFileName());
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    // Every PDF file begins with these five bytes.
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
    pdf.close();

    // A print into a folder that does not exist says so.
    done.clear();
    // QTemporaryDir does not create the "missing" subfolder, so this file cannot be written.
    printer.setOutputFileName(dir.filePath(QStringLiteral("missing/page.pdf")));
    popup->printOn(printer);
    ASSERT_TRUE(waitUntil([&] { return !done.isEmpty(); }));
    EXPECT_FALSE(done.first().at(0).toBool());

    // A page that closes itself closes its window.
    QPointer<PopupWindow> guard(popup);
    popup->page()->runJavaScript(QStringLiteral("window.close()"));
    EXPECT_TRUE(waitUntil([&] { return guard.isNull(); }));
}

// A page opens windows only when the user started them: thirty from a timer open none, a click
// that asks for two opens one, as an ordinary browser's pop-up rule has it.
TEST(Popups, OnlyTheUsersClickOpensAWindow)
{
    QWidget owner;
    QWebEngineView view;
    // The view owns the page; popups would go to owner.
    auto *page = new GuardedWebPage(QWebEngineProfile::defaultProfile(), &owner, &view);
    view.setPage(page);
    view.resize(400, 300);
    view.show();
    // Both spies exist before loading, so windows the page's timer asks for during the load are
    // counted.
    QSignalSpy opened(page, &GuardedWebPage::popupOpened);
    QSignalSpy refused(page, &GuardedWebPage::windowRefused);
    ASSERT_TRUE(loadAndWait(page, fixtureUrl(QStringLiteral("popups.htm"))));
    // Waits until each of the thirty attempts has been either opened or refused.
    ASSERT_TRUE(waitUntil([&] { return refused.count() + opened.count() >= 30; }));
    EXPECT_EQ(opened.count(), 0);
    EXPECT_EQ(refused.count(), 30);

    refused.clear();
    // clickIn sends a real user input to the "#two" element, unlike a script.
    ASSERT_TRUE(clickIn(&view, QStringLiteral("#two")));
    ASSERT_TRUE(waitUntil([&] { return opened.count() + refused.count() >= 2; }));
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(refused.count(), 1);
}

// A stand-in for the viewer that records what the window gave it.
struct Recorder
{
    // Counts create calls, so a second viewer would show.
    int created = 0;
    kx::HostPage *page = nullptr;
    QVariantMap properties;
    QString titleSeen;

    // create gives the window a plain widget under the given parent; start records the page, the
    // properties and the page's title at the moment the viewer starts.
    ViewerHooks hooks()
    {
        ViewerHooks h;
        h.create = [this](QWidget *parent) {
            ++created;
            return new QWidget(parent);
        };
        h.start = [this](QWidget *, kx::HostPage *p, const QVariantMap &props) {
            page = p;
            properties = props;
            // Read inside the hook, so it reflects the page at start, not later.
            titleSeen = p->title().value_or(QString());
        };
        return h;
    }
};

TEST(HostWindowStart, ViewerGetsThePageAndItsSavedProperties)
{
    Recorder rec;
    HostWindow window(fixtureUrl(QStringLiteral("host.htm")), rec.hooks());
    window.show();
    QSignalSpy started(&window, &HostWindow::viewerStarted);
    ASSERT_TRUE(waitUntil([&] { return !started.isEmpty(); }));
    EXPECT_EQ(rec.created, 1);
    EXPECT_EQ(rec.page, window.hostPage());
    EXPECT_EQ(rec.titleSeen, QStringLiteral("Demo Ricambi"));
    // The object's parameters in host.htm follow the propertiesFromParams rules: Listino stays
    // text, Offline is a switch, BorderStyle a number.
    const QVariantMap expected = {{"Listino", "3"}, {"Offline", false}, {"BorderStyle", 1}};
    EXPECT_EQ(rec.properties, expected);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Demo Ricambi"));
    EXPECT_TRUE(window.statusText().isEmpty());
    // The viewer takes most of the window; the page keeps a strip for its form.
    EXPECT_GT(window.viewer()->height(), window.pageView()->height());
    EXPECT_GT(window.pageView()->height(), 30);

    // Once the viewer stands on the page, the page stays: a link the user follows opens a window
    // of its own; a script that leads elsewhere without a click opens none.
    QSignalSpy opened(&window, &HostWindow::popupOpened);
    QSignalSpy refused(window.page(), &GuardedWebPage::windowRefused);
    // A navigation by script, with no user action behind it.
    window.page()->runJavaScript(QStringLiteral("location.href = 'popup.htm?from=script'"));
    ASSERT_TRUE(waitUntil([&] { return !refused.isEmpty(); }));
    EXPECT_TRUE(opened.isEmpty());
    // A real click on "#away", a user action, which opens a window of its own.
    ASSERT_TRUE(clickIn(window.pageView(), QStringLiteral("#away")));
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    auto *popup = opened.first().at(0).value<PopupWindow *>();
    ASSERT_TRUE(waitUntil([&] { return popup->page()->url().fileName() == "popup.htm"; }));
    EXPECT_EQ(popup->page()->url().query(), QStringLiteral("from=host"));
    // A predicate that is never true makes this a 300 ms pause that processes events, so a late
    // navigation of the host page would show before the check.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(window.page()->url(), fixtureUrl(QStringLiteral("host.htm")));
    EXPECT_EQ(rec.page->title(), QStringLiteral("Demo Ricambi"));

    // A reload of the page does not start a second viewer.
    window.reload();
    // 1.5 s for the reload to finish and a second viewer, if any, to start.
    waitUntil([] { return false; }, 1500);
    EXPECT_EQ(rec.created, 1);
}

TEST(HostWindowStart, UnreachableServerSaysWhichAddressFailed)
{
    // A port that was free a moment ago: nothing listens there.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    const QUrl address(QStringLiteral("http://127.0.0.1:%1/catalogo/").arg(port));

    Recorder rec;
    HostWindow window(address, rec.hooks());
    window.show();
    QSignalSpy failed(&window, &HostWindow::pageFailed);
    ASSERT_TRUE(waitUntil([&] { return !failed.isEmpty(); }));
    // No viewer is built when the page never loads.
    EXPECT_EQ(rec.created, 0);
    EXPECT_EQ(window.viewer(), nullptr);
    EXPECT_TRUE(window.statusText().contains(address.toDisplayString()))
        << qPrintable(window.statusText());
    EXPECT_TRUE(window.statusText().contains(QStringLiteral("could not be reached")));
    // Saves a picture of the failure screen into the build folder.
    window.grab().save(kxtest::binaryDir() + QStringLiteral("/host-unreachable.png"));

    // Once something answers there, "Try again" starts the viewer.
    QTcpServer late;
    if (!late.listen(QHostAddress::LocalHost, port)) GTEST_SKIP() << "the port was taken meanwhile";
    // A minimal HTTP server: each connection, once its request arrives, gets one fixed page and is
    // closed, so the engine does not wait for more.
    QObject::connect(&late, &QTcpServer::newConnection, [&] {
        // Loops because several connections can be pending when the slot runs.
        while (auto *s = late.nextPendingConnection()) {
            // The socket is the context, so the connection ends with the socket.
            QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
                s->readAll();
                s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n"
                         "<html><head><title>Late</title></head><body><form><input id=img>"
                         "</form><object><param name=Listino value=5></object></body></html>");
                s->disconnectFromHost();
            });
        }
    });
    QSignalSpy started(&window, &HostWindow::viewerStarted);
    // reload is what "Try again" does.
    window.reload();
    ASSERT_TRUE(waitUntil([&] { return !started.isEmpty(); }));
    EXPECT_EQ(rec.titleSeen, QStringLiteral("Late"));
    // Listino from the late page arrives as text, as for the fixture page.
    EXPECT_EQ(rec.properties.value(QStringLiteral("Listino")), QVariant(QStringLiteral("5")));
}

// The window is never shown here and still reports the failure.
TEST(HostWindowStart, PageWithoutViewerObjectStartsNothing)
{
    Recorder rec;
    HostWindow window(fixtureUrl(QStringLiteral("noform.htm")), rec.hooks());
    QSignalSpy failed(&window, &HostWindow::pageFailed);
    ASSERT_TRUE(waitUntil([&] { return !failed.isEmpty(); }));
    EXPECT_EQ(rec.created, 0);
    EXPECT_TRUE(window.statusText().contains(QStringLiteral("no catalogue viewer")));
}

} // namespace
