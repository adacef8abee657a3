// Download all and the setup folder stopped by the user, through the real viewer against a
// server of the test's own that trickles: the Cancel button, Escape and closing the window each
// stop the work at once, every file stays whole (the earlier copy or the new one), the user is
// told what arrived and what did not, and no temporary, staging folder or connection is left.
#include "TestSupport.h"
#include "TrickleServer.h"
#include "control/link/xHttp.h"
#include "control/ui/UiServices.h"
#include "control/xRicambi.h"
#include "util/AtomicFile.h"
#include "util/Leftovers.h"
#include "util/MUtil.h"
#include "util/SettingsStore.h"

#include "ViewerFixture.h"

#include <QBuffer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace kxtest;
using namespace Qt::StringLiterals;

namespace {

TempHome *gHome = nullptr;

// Message boxes and the folder dialog, answered and recorded.
class Answers : public kx::ui::UiServices
{
public:
    QStringList texts; // every box but the question
    QString folder;

    int messageBox(QWidget *, const QString &text, int style, const QString &) override
    {
        if ((style & 7) == kx::ui::Mb::YesNo) return kx::ui::Mb::AnswerYes;
        texts << text;
        return kx::ui::Mb::AnswerOK;
    }
    QString browseForFolder(const QString &, QWidget *, const QString &) override { return folder; }
};

struct AnswersInstalled
{
    Answers answers;
    AnswersInstalled() { kx::ui::setUiServices(&answers); }
    ~AnswersInstalled() { kx::ui::setUiServices(nullptr); }
};

QByteArray corpus(const QString &rel)
{
    return readFile(sourceDir() + u"/tests/corpus/windows/"_s + rel);
}

QByteArray png(int w)
{
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    lineArt(w, 90).save(&b, "PNG");
    return bytes;
}

// A small catalogue of two drawings, rg1.png and rg2.png.
void serveCatalogue(TrickleServer &server)
{
    for (const char *cmd : {"ARTICOLI", "IMMAGINI", "ASSIEMI"})
        server.setAnswer(
            QString::fromLatin1(cmd),
            corpus(u"answers/"_s + QString::fromLatin1(cmd).toLower() + u"-windows-1252.xml"_s));
    server.setAnswer(u"ELENCOIMMAGINI"_s, corpus(u"answers/elencoimmagini-windows-1252.xml"_s));
    server.addFolder(sourceDir() + u"/tests/corpus/windows/templates/meta-http-equiv"_s);
    server.setFile(u"rg1.png"_s, png(120));
    server.setFile(u"rg2.png"_s, png(130));
    for (const char *name : {"null.jpg", "logo.bmp", "vorn.ico", "helpit.pdf", "stile.css"})
        server.setFile(QString::fromLatin1(name), png(40));
    server.setFile(u"SetupQuarvel.exe"_s, "a setup program");
}

std::unique_ptr<xRicambi> startOnline(TestPage &page)
{
    auto v = std::make_unique<xRicambi>();
    v->setHostPage(&page);
    v->show();
    v->resize(1100, 760);
    v->readProperties(QVariantMap{{u"Listino"_s, u"0"_s}, {u"Offline"_s, u"false"_s}});
    return v;
}

QToolButton *button(xRicambi *v, const char *name)
{
    return v->findChild<QToolButton *>(QString::fromLatin1(name));
}

QString dataFolderOf(const QString &name)
{
    return gHome->dataHome() + u"/Quarvel/"_s + name;
}

// Temporaries and staging folders of ours anywhere under `folder`.
QStringList leftoversIn(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (MUtil::IsLeftoverName(it.fileName())) found << it.filePath();
    }
    return found;
}

// Runs `act` once `ready` holds while `start` (a click that returns when the work ended) runs,
// and returns the milliseconds from `act` to the work's end (-1: never acted).
qint64 stopWhen(const std::function<bool()> &ready, const std::function<void()> &act,
                const std::function<void()> &start)
{
    QElapsedTimer since;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (since.isValid() || !ready()) return;
        since.start();
        act();
    });
    poll.start(5);
    start();
    poll.stop();
    return since.isValid() ? since.elapsed() : -1;
}

enum class StopBy { CancelButton, Escape, CloseWindow };

void stop(xRicambi *v, StopBy how)
{
    switch (how) {
    case StopBy::CancelButton:
        QTest::mouseClick(button(v, "cmdAnnulla"), Qt::LeftButton);
        break;
    case StopBy::Escape:
        QTest::keyClick(v, Qt::Key_Escape);
        break;
    case StopBy::CloseWindow:
        v->close();
        break;
    }
}

// Generous: a fault check only. The one-second goal is measured and reported, not asserted.
constexpr qint64 StopBoundMs = 5000;

} // namespace

// Download all with one drawing trickling at 300 bytes a second: stopped by each of the user's
// ways, it returns at once; the drawing that came is whole, the one that trickled keeps its
// earlier copy, nothing half-written or temporary stays, the catalogue is not registered and
// the user reads what arrived and what did not (unless the window was closed: then it closes).
TEST(StopOfflineWork, StoppingDownloadAllKeepsEveryFileWhole)
{
    const struct
    {
        const char *title;
        StopBy how;
    } cases[] = {{"Stop Button", StopBy::CancelButton},
                 {"Stop Escape", StopBy::Escape},
                 {"Stop Close", StopBy::CloseWindow}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        TrickleServer server;
        serveCatalogue(server);
        server.trickle(u"rg2.png"_s, 300);
        const QString title = QString::fromLatin1(c.title);
        const QString folder = dataFolderOf(title);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QByteArray earlier = "the earlier copy of rg2";
        const QString rg2 = folder + u"/rg2.png"_s;
        ASSERT_TRUE(MUtil::WriteFileAtomically(rg2, earlier));
        // Old enough for the server's copy to be fetched.
        const QDateTime old(QDate(1995, 1, 1), QTime(0, 0));
        {
            QFile f(rg2);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
        }

        AnswersInstalled ui;
        TestPage page(title, server.baseUrl() + u"/index.htm"_s);
        auto v = startOnline(page);
        const qint64 ms =
            stopWhen([&] { return server.trickledBytes() > 0; }, [&] { stop(v.get(), c.how); },
                     [&] { button(v.get(), "cmdDownload")->click(); });
        ASSERT_GE(ms, 0) << "the trickle never started";
        EXPECT_LT(ms, StopBoundMs);
        std::printf("%s: stopped %lld ms after the request\n", c.title, (long long)ms);

        EXPECT_EQ(readFile(rg2), earlier);
        EXPECT_EQ(readFile(folder + u"/rg1.png"_s), png(120));
        EXPECT_EQ(leftoversIn(folder), QStringList());
        EXPECT_EQ(
            SettingsStore::GetSetting(SettingsStore::App, u"elenco"_s, u"attivo"_s, u"<none>"_s),
            u"<none>"_s);
        QTRY_COMPARE(server.tricklesOpen(), 0);
        if (c.how == StopBy::CloseWindow) {
            EXPECT_EQ(ui.answers.texts, QStringList());
            QTRY_VERIFY(!v->isVisible());
        } else {
            ASSERT_EQ(ui.answers.texts.size(), 1);
            const QString text = ui.answers.texts[0];
            EXPECT_TRUE(text.startsWith(u"Download annullato. File scaricati: "_s))
                << qPrintable(text);
            EXPECT_TRUE(text.endsWith(u"File non scaricati: 1\nrg2.png"_s)) << qPrintable(text);
            // The viewer is usable again.
            EXPECT_TRUE(v->isVisible());
            EXPECT_TRUE(v->findChild<QWidget *>(u"Panel3D1"_s)->isEnabled());
            EXPECT_FALSE(v->findChild<QWidget *>(u"frameDownload"_s)->isVisible());
        }
    }
}

// While download all runs the window takes no other input: a click on another button does
// nothing, and the drawing list cannot be used.
TEST(StopOfflineWork, OnlyCancelTakesInputWhileDownloadAllRuns)
{
    TrickleServer server;
    serveCatalogue(server);
    server.trickle(u"rg2.png"_s, 300);
    AnswersInstalled ui;
    TestPage page(u"Stop Input"_s, server.baseUrl() + u"/index.htm"_s);
    auto v = startOnline(page);
    int searchClicks = -1;
    stopWhen([&] { return server.trickledBytes() > 0; },
             [&] {
                 QToolButton *print = button(v.get(), "cmdStampa");
                 QSignalSpy clicked(print, &QAbstractButton::clicked);
                 print->setEnabled(true); // even where it could be pressed
                 QTest::mouseClick(print, Qt::LeftButton);
                 searchClicks = int(clicked.count());
                 stop(v.get(), StopBy::CancelButton);
             },
             [&] { button(v.get(), "cmdDownload")->click(); });
    EXPECT_EQ(searchClicks, 0);
    ASSERT_EQ(ui.answers.texts.size(), 1);
}

// Crea Setup stopped while its program trickles in, and while the archive is packed: it
// returns at once, writes nothing more into the chosen folder and leaves no staging folder.
TEST(StopOfflineWork, StoppingTheSetupFolderLeavesNothingBehind)
{
    TrickleServer server;
    serveCatalogue(server);
    const QString title = u"Stop Setup"_s;
    const QString folder = dataFolderOf(title);
    AnswersInstalled ui;
    TestPage page(title, server.baseUrl() + u"/index.htm"_s);
    auto v = startOnline(page);
    button(v.get(), "cmdDownload")->click();
    ASSERT_EQ(ui.answers.texts, QStringList{u"Download completato"_s});
    ASSERT_TRUE(button(v.get(), "cmdSetup")->isEnabled());
    // Enough data that packing takes a while: incompressible bytes.
    {
        QByteArray noise(8 << 20, Qt::Uninitialized);
        QRandomGenerator rng(7);
        rng.fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
        ASSERT_TRUE(MUtil::WriteFileAtomically(folder + u"/noise.bin"_s, noise));
    }
    auto *bar = v->findChild<QProgressBar *>(u"pbDownload"_s);
    const struct
    {
        const char *when;
        bool trickleProgram;
        std::function<bool()> ready;
    } cases[] = {
        {"program trickling", true, [&] { return server.trickledBytes() > 0; }},
        {"packing", false,
         [&] {
             return v->findChild<QWidget *>(u"frameDownload"_s)->isVisible() && bar->value() > 0;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.when);
        if (c.trickleProgram)
            server.trickle(u"SetupQuarvel.exe"_s, 300);
        else
            server.stopTrickling(u"SetupQuarvel.exe"_s);
        QTemporaryDir chosen;
        ASSERT_TRUE(chosen.isValid());
        ui.answers.folder = chosen.path();
        ui.answers.texts.clear();
        const qint64 ms = stopWhen(
            c.ready, [&] { stop(v.get(), StopBy::CancelButton); },
            [&] { button(v.get(), "cmdSetup")->click(); });
        ASSERT_GE(ms, 0);
        EXPECT_LT(ms, StopBoundMs);
        std::printf("setup, %s: stopped %lld ms after the request\n", c.when, (long long)ms);
        ASSERT_EQ(ui.answers.texts.size(), 1);
        EXPECT_TRUE(ui.answers.texts[0].startsWith(u"Creazione dei file di setup annullata.\n"_s))
            << qPrintable(ui.answers.texts[0]);
        EXPECT_TRUE(ui.answers.texts[0].contains(title + u".7z"_s));
        EXPECT_FALSE(QFile::exists(chosen.path() + u'/' + title + u".7z"_s));
        EXPECT_EQ(leftoversIn(chosen.path()), QStringList());
        EXPECT_EQ(leftoversIn(folder), QStringList());
        QTRY_COMPARE(server.tricklesOpen(), 0);
    }
    // And after a stop the setup folder is made as ever.
    QTemporaryDir chosen;
    ui.answers.folder = chosen.path();
    ui.answers.texts.clear();
    button(v.get(), "cmdSetup")->click();
    EXPECT_EQ(ui.answers.texts,
              QStringList{u"Creati i file di setup in ["_s + chosen.path() + u"]."_s});
}

// Closing the window while the setup archive is packed stops it and then closes the window.
TEST(StopOfflineWork, ClosingTheWindowStopsTheSetupFolder)
{
    TrickleServer server;
    serveCatalogue(server);
    const QString title = u"Stop Setup Close"_s;
    AnswersInstalled ui;
    TestPage page(title, server.baseUrl() + u"/index.htm"_s);
    auto v = startOnline(page);
    button(v.get(), "cmdDownload")->click();
    ASSERT_EQ(ui.answers.texts, QStringList{u"Download completato"_s});
    server.trickle(u"SetupQuarvel.exe"_s, 300);
    QTemporaryDir chosen;
    ui.answers.folder = chosen.path();
    ui.answers.texts.clear();
    const qint64 ms = stopWhen([&] { return server.trickledBytes() > 0; }, [&] { v->close(); },
                               [&] { button(v.get(), "cmdSetup")->click(); });
    ASSERT_GE(ms, 0);
    EXPECT_LT(ms, StopBoundMs);
    EXPECT_EQ(ui.answers.texts, QStringList());
    QTRY_VERIFY(!v->isVisible());
    EXPECT_EQ(QDir(chosen.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
}

// The time-out rule in download all: less than 1 KB within the time-out gives a file up, however
// the bytes trickle in (300 bytes a second against a 2-second time-out: 600 bytes), with files
// side by side and one after the other; the rest of the catalogue arrives.
TEST(StopOfflineWork, TrickleBelowTheTimeOutRuleIsGivenUp)
{
    const auto restore = qScopeGuard([] {
        SettingsStore::SaveSetting(SettingsStore::App, u"rete"_s, u"timeout"_s, u"60"_s);
        SettingsStore::SaveSetting(SettingsStore::App, u"rete"_s, u"connessioni"_s, u"4"_s);
    });
    SettingsStore::SaveSetting(SettingsStore::App, u"rete"_s, u"timeout"_s, u"2"_s);
    for (const int connections : {4, 1}) {
        SCOPED_TRACE(connections);
        SettingsStore::SaveSetting(SettingsStore::App, u"rete"_s, u"connessioni"_s,
                                   QString::number(connections));
        TrickleServer server;
        serveCatalogue(server);
        server.trickle(u"rg2.png"_s, 300);
        AnswersInstalled ui;
        const QString title = u"Trickle "_s + QString::number(connections);
        TestPage page(title, server.baseUrl() + u"/index.htm"_s);
        auto v = startOnline(page);
        QElapsedTimer t;
        t.start();
        button(v.get(), "cmdDownload")->click();
        std::printf("%d in flight: given up after %lld ms\n", connections, (long long)t.elapsed());
        EXPECT_EQ(ui.answers.texts,
                  QStringList{u"Download incompleto. File non scaricati: 1\nrg2.png"_s});
        EXPECT_GT(server.trickledBytes(), 0);
        EXPECT_FALSE(QFile::exists(dataFolderOf(title) + u"/rg2.png"_s));
        EXPECT_EQ(readFile(dataFolderOf(title) + u"/rg1.png"_s), png(120));
        EXPECT_EQ(leftoversIn(dataFolderOf(title)), QStringList());
    }
}

// The progress frame is painted at a steady pace, not once per file: a catalogue of many small
// drawings that arrive at once costs a few dozen paints a second at most.
TEST(StopOfflineWork, ProgressIsPaintedAtASteadyPace)
{
    TrickleServer server;
    serveCatalogue(server);
    QByteArray menu = "<RISPOSTA a=\"1\" b=\"0\" c=\"\"><RISULTATO><DATI>";
    const QByteArray picture = png(20);
    const int drawings = 400;
    for (int i = 0; i < drawings; ++i) {
        const QByteArray n = "D" + QByteArray::number(i);
        menu += "<R><CODICE>" + n + "</CODICE><CAT>C</CAT><DES>" + n + "</DES><IMMAGINE>" +
                n.toLower() + ".png</IMMAGINE></R>";
        server.setFile(QString::fromLatin1(n.toLower() + ".png"), picture);
    }
    server.setAnswer(u"ELENCOIMMAGINI"_s, menu + "</DATI></RISULTATO></RISPOSTA>");
    AnswersInstalled ui;
    TestPage page(u"Steady"_s, server.baseUrl() + u"/index.htm"_s);
    auto v = startOnline(page);
    auto *bar = v->findChild<QProgressBar *>(u"pbDownload"_s);
    struct PaintCounter : QObject
    {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            paints += e->type() == QEvent::Paint;
            return false;
        }
    } counter;
    // What shows the progress: the frame, its bar and text, and the wait text.
    for (const char *name : {"frameDownload", "pbDownload", "lblDownload", "txtWait"})
        v->findChild<QWidget *>(QString::fromLatin1(name))->installEventFilter(&counter);
    int steps = 0;
    QObject::connect(bar, &QProgressBar::valueChanged, [&] { ++steps; });
    QElapsedTimer t;
    t.start();
    button(v.get(), "cmdDownload")->click();
    const qint64 ms = t.elapsed();
    ASSERT_EQ(ui.answers.texts, QStringList{u"Download completato"_s});
    std::printf("%d steps, %d paints in %lld ms\n", steps, counter.paints, (long long)ms);
    EXPECT_GE(steps, drawings / 2);
    // 25 rounds a second of these few, with room for the first and last paint.
    EXPECT_LE(counter.paints, 4 * int(ms / 40) + 12);
}

int main(int argc, char **argv)
{
    TempHome home;
    gHome = &home;
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
