// The setup builder without a window, against kestrix-server on 127.0.0.1: the four files of the
// setup folder, built twice; and what a failure keeps of the folder's earlier files.
#include "MessageRecorder.h"
#include "QtPrint.h"
#include "TestFiles.h"
#include "TestSupport.h"
#include "control/core/HostPage.h"
#include "control/link/xHttp.h"
#include "control/tasks/SetupBuilder.h"
#include "control/ui/UiServices.h"
#include "util/MUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using namespace kxtest;
using namespace Qt::StringLiterals;

namespace {

// Runs the setup builder against a local server started on the sample catalogue and checks the
// setup folder it writes: the renamed program, the catalogue archive, the icon and the autorun
// file. Fixture fills the data folder, starts the server, points the shared context and the link
// at them, and then builds into a temporary target. Page answers the builder's questions about a
// host page from a list of ids and hrefs. main sets gHome before any test runs, because each
// Fixture reads the data home through it while it is being constructed.
TempHome *gHome = nullptr;

// A page whose first form holds elements with these ids and hrefs.
class Page : public kx::HostPage
{
public:
    // One pair per element: an optional id, absent when it cannot be read, and its href. Indexes
    // must stay below the size, because at() throws otherwise.
    std::vector<std::pair<std::optional<QString>, QString>> children;
    std::optional<QString> title() override { return u"Demo"_s; }
    std::optional<QString> url() override { return std::nullopt; }
    bool recalc() override { return true; }
    std::optional<int> childCount() override { return int(children.size()); }
    std::optional<QString> childId(int i) override { return children.at(size_t(i)).first; }
    // Writes, clicks and hides report failure; these tests only read the page.
    bool setChildValue(int, const QString &) override { return false; }
    bool clickChild(int) override { return false; }
    bool hideChild(int) override { return false; }
    std::optional<QString> childHref(int i) override { return children.at(size_t(i)).second; }
};

// Uses 7-Zip's technical listing, where each entry has a "Path = " line. It waits at most sixty
// seconds, and on a timeout or failure returns whatever output arrived.
QStringList archiveEntries(const QString &archive)
{
    QProcess p;
    p.start(MUtil::SevenZipProgram(), {u"l"_s, u"-slt"_s, archive});
    p.waitForFinished(60000);
    QStringList names;
    for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n'))
        if (line.startsWith(u"Path = "_s)) names << line.mid(7).trimmed();
    if (!names.isEmpty()) names.removeFirst(); // the archive itself
    return names;
}

// Hidden names are included and sorted by name, so leftovers whose names start with a dot show up
// in a comparison.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// A downloaded catalogue "Demo" and the link to its server.
struct Fixture
{
    SampleCatalogue sample;
    std::unique_ptr<ServerProcess> server;
    // Read during construction, so gHome must already point at the home that main creates.
    QString dataFolder = gHome->dataHome() + u"/Quarvel/Demo"_s;
    xHttp link;
    QTemporaryDir target;

    // Fills the data folder from the sample, starts a server on the sample and sets the shared
    // context's name and folder and the link's address. The result tells whether the server is
    // running.
    bool start()
    {
        if (!sample.fromDemo() || !sample.makeDataFolder(dataFolder) || !target.isValid())
            return false;
        server = std::make_unique<ServerProcess>(sample.path());
        auto &ctx = MUtil::context();
        ctx.ProgName = u"Demo"_s;
        ctx.DataFolder = dataFolder;
        link.AppUrl = server->baseUrl();
        link.Offline = false;
        return server->isRunning();
    }
    // Each call makes a new builder with the same data folder, catalogue name and target, so later
    // calls in one test see what earlier calls wrote. When waits is given, it collects every wait
    // text the builder reports.
    kx::tasks::SetupResult build(const QString &program, QStringList *waits = nullptr)
    {
        kx::tasks::SetupBuilder b(link, {dataFolder, u"Demo"_s, program, target.path()});
        if (waits) b.onWait = [waits](const QString &t) { *waits << t; };
        return b.build();
    }
};

} // namespace

TEST(SetupBuilder, ProgramNamedByThePage)
{
    // A null page and a page without elements both give an empty name.
    Page page;
    EXPECT_EQ(kx::tasks::SetupBuilder::ProgramFromPage(nullptr), u""_s);
    EXPECT_EQ(kx::tasks::SetupBuilder::ProgramFromPage(&page), u""_s);
    page.children = {{u"img"_s, u"/dati/Other.exe"_s},
                     {std::nullopt, u"/dati/Unread.exe"_s},
                     {u"setup"_s, u"/dati/SetupQuarvel.exe"_s},
                     {u"setup"_s, u"/dati/Second.exe"_s}};
    // Only elements with the id setup count, and an element whose id cannot be read is skipped.
    // The first setup element wins over the second.
    EXPECT_EQ(kx::tasks::SetupBuilder::ProgramFromPage(&page), u"SetupQuarvel.exe"_s);
    page.children[2].second = u"/dati/..\\..\\x.exe"_s;
    // When the first setup element's href is refused by the name rule, the result is empty; the
    // second element is not used instead.
    EXPECT_EQ(kx::tasks::SetupBuilder::ProgramFromPage(&page), u""_s);
}

TEST(SetupBuilder, WritesTheSetupFolderAndReplacesItsFilesWhenBuiltAgain)
{
    Fixture fx;
    ASSERT_TRUE(fx.start()) << qPrintable(fx.server->errorOutput());
    MessageRecorder ui;
    const QString f = fx.target.path();
    // In the second round the builder replaces the four files from the first round, with the same
    // result and a single compression wait.
    for (int round = 0; round < 2; ++round) {
        QStringList waits;
        const kx::tasks::SetupResult r = fx.build(u"SetupQuarvel.exe"_s, &waits);
        EXPECT_EQ(r.outcome, kx::tasks::SetupResult::Done);
        EXPECT_EQ(r.written, (QStringList{u"Setup_Demo.exe"_s, u"Demo.7z"_s, u"vorn.ico"_s,
                                          u"autorun.inf"_s}));
        EXPECT_TRUE(r.failed.isEmpty());
        EXPECT_EQ(waits, QStringList{u"compressing  Demo.7z ... "_s});
    }
    // The recorder's texts must stay empty through both builds.
    EXPECT_TRUE(ui.texts.isEmpty()) << qPrintable(ui.texts.join(u'|'));
    EXPECT_EQ(entriesOf(f),
              (QStringList{u"Demo.7z"_s, u"Setup_Demo.exe"_s, u"autorun.inf"_s, u"vorn.ico"_s}));
    const QString exe = f + u"/Setup_Demo.exe"_s;
    // The program is the page's setup program, copied under the catalogue's name.
    EXPECT_EQ(kxtest::readFileOrMissing(exe),
              kxtest::readFileOrMissing(fx.sample.path() + u"/dati/SetupQuarvel.exe"_s));
    EXPECT_TRUE(QFileInfo(exe).isExecutable());
    EXPECT_EQ(kxtest::readFileOrMissing(f + u"/vorn.ico"_s),
              kxtest::readFileOrMissing(fx.dataFolder + u"/vorn.ico"_s));
    // Line ends are normalised first, so the check holds whether the file is written with CRLF or
    // LF.
    EXPECT_EQ(kxtest::readFileOrMissing(f + u"/autorun.inf"_s).replace("\r\n", "\n"),
              "[autorun]\nICON=vorn.ico\nOPEN=Setup_Demo.exe\n");
    const QStringList entries = archiveEntries(f + u"/Demo.7z"_s);
    EXPECT_TRUE(entries.contains(u"menu.xml"_s));
    EXPECT_TRUE(entries.contains(u"vorn.ico"_s));
    // The archive must hold no archive or program, so the setup files are not packed into the
    // archive.
    for (const QString &e : entries)
        EXPECT_FALSE(e.endsWith(u".7z"_s) || e.endsWith(u".exe"_s)) << qPrintable(e);
}

// What killed runs left (temporaries of a cut download, an unpacking or setup staging folder) is
// never packed into the setup archive, and the setup folder's own leftovers are removed.
TEST(SetupBuilder, LeftoversOfKilledRunsAreNeitherPackedNorKept)
{
    Fixture fx;
    ASSERT_TRUE(fx.start()) << qPrintable(fx.server->errorOutput());
    MessageRecorder ui;
    const QString d = fx.dataFolder;
    // Leftovers are planted: a partial download and two staging folders in the data folder, and a
    // staging folder with a cut archive in the target.
    ASSERT_TRUE(kxtest::writeFile(d + u"/.menu.xml.part-k3x9"_s, "half a menu"));
    ASSERT_TRUE(QDir().mkpath(d + u"/.kx-extract-Ab12Cd"_s));
    ASSERT_TRUE(kxtest::writeFile(d + u"/.kx-extract-Ab12Cd/EXP-01.jpg"_s, "half a picture"));
    ASSERT_TRUE(QDir().mkpath(d + u"/.setup-Zz9Yy8"_s));
    const QString stale = fx.target.path() + u"/.setup-Qw3Er4"_s;
    ASSERT_TRUE(QDir().mkpath(stale));
    ASSERT_TRUE(kxtest::writeFile(stale + u"/Demo.7z"_s, "a cut archive"));

    EXPECT_EQ(fx.build(u"SetupQuarvel.exe"_s).outcome, kx::tasks::SetupResult::Done);
    const QStringList entries = archiveEntries(fx.target.path() + u"/Demo.7z"_s);
    EXPECT_TRUE(entries.contains(u"menu.xml"_s));
    for (const QString &e : entries)
        EXPECT_FALSE(e.contains(u".part-"_s) || e.contains(u".kx-extract-"_s) ||
                     e.contains(u".setup-"_s))
            << qPrintable(e);
    // The stale staging folder in the target is gone, and only the four setup files remain.
    EXPECT_EQ(entriesOf(fx.target.path()),
              (QStringList{u"Demo.7z"_s, u"Setup_Demo.exe"_s, u"autorun.inf"_s, u"vorn.ico"_s}));
}

// Failures write nothing more, and every file the folder held before stays as it was.
TEST(SetupBuilder, FailuresKeepTheEarlierFiles)
{
    Fixture fx;
    ASSERT_TRUE(fx.start()) << qPrintable(fx.server->errorOutput());
    MessageRecorder ui;
    const QString f = fx.target.path();
    ASSERT_TRUE(kxtest::writeFile(f + u"/Setup_Demo.exe"_s, "earlier program"));
    ASSERT_TRUE(kxtest::writeFile(f + u"/Demo.7z"_s, "earlier archive"));

    const QStringList all{u"Setup_Demo.exe"_s, u"Demo.7z"_s, u"vorn.ico"_s, u"autorun.inf"_s};
    // An empty program name fails with NoProgram and lists all four files as failed.
    const kx::tasks::SetupResult none = fx.build(QString());
    EXPECT_EQ(none.outcome, kx::tasks::SetupResult::NoProgram);
    EXPECT_EQ(none.failed, all);
    // A program the server cannot supply fails with ProgramNotFetched, writes nothing and lists
    // all four files.
    const kx::tasks::SetupResult missing = fx.build(u"Absent.exe"_s);
    EXPECT_EQ(missing.outcome, kx::tasks::SetupResult::ProgramNotFetched);
    EXPECT_TRUE(missing.written.isEmpty());
    EXPECT_EQ(missing.failed, all);
    EXPECT_EQ(kxtest::readFileOrMissing(f + u"/Setup_Demo.exe"_s), "earlier program");
    EXPECT_EQ(kxtest::readFileOrMissing(f + u"/Demo.7z"_s), "earlier archive");
    // No file was added, and both earlier files still hold their text.
    EXPECT_EQ(entriesOf(f), (QStringList{u"Demo.7z"_s, u"Setup_Demo.exe"_s}));

    // The archive cannot take its place (a folder holds its name): the program is new, the rest
    // is not written.
    QFile::remove(f + u"/Demo.7z"_s);
    ASSERT_TRUE(QDir(f).mkdir(u"Demo.7z"_s));
    // The program step runs before the archive step, so the program is replaced while the archive
    // fails, and the icon and autorun file are never written.
    const kx::tasks::SetupResult noArchive = fx.build(u"SetupQuarvel.exe"_s);
    EXPECT_EQ(noArchive.outcome, kx::tasks::SetupResult::ArchiveFailed);
    EXPECT_EQ(noArchive.written, QStringList{u"Setup_Demo.exe"_s});
    EXPECT_EQ(noArchive.failed, (QStringList{u"Demo.7z"_s, u"vorn.ico"_s, u"autorun.inf"_s}));
    EXPECT_EQ(kxtest::readFileOrMissing(f + u"/Setup_Demo.exe"_s),
              kxtest::readFileOrMissing(fx.sample.path() + u"/dati/SetupQuarvel.exe"_s));
    // The folder named Demo.7z is still there, and no icon or autorun file appeared.
    EXPECT_EQ(entriesOf(f), (QStringList{u"Demo.7z"_s, u"Setup_Demo.exe"_s}));
}

// The temporary home is created first and lives for the whole run; the application object exists
// before any test starts.
int main(int argc, char **argv)
{
    TempHome home;
    gHome = &home;
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
