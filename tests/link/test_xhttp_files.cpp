// The link's file fetch through xHttp against the real catalogue server: the cache rule, the
// routes (archive first, then the file), many files at once, and the failures that keep the
// old copy.
#include "LinkFixture.h"

#include "AnswerServer.h"

#include "util/FileNames.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace {

using kxtest::LinkTest;
using kxtest::setTime;

TEST_F(LinkTest, CacheRuleCountsWholeMinutes)
{
    const QDateTime base(QDate(2024, 3, 5), QTime(10, 0, 0));
    struct Case
    {
        const char *what;
        QDateTime server;
        QDateTime local;
        bool fetched;
    } cases[] = {
        {"same time", base, base, false},
        {"29 minutes newer", base.addSecs(29 * 60), base, false},
        {"29 minutes 59 seconds newer", base.addSecs(29 * 60 + 59), base, false},
        {"30 minute boundaries in 29 minutes 2 seconds", base.addSecs(30 * 60 + 1),
         base.addSecs(59), true},
        {"30 minutes newer", base.addSecs(30 * 60), base, true},
        {"45 minutes newer", base.addSecs(45 * 60), base, true},
        {"server copy older", base.addSecs(-3 * 3600), base, false},
    };
    const QString name = QStringLiteral("plain.txt");
    // The same rule for a file asked for alone (its stamp request) and among many (the stamps
    // of one file list).
    for (bool many : {false, true}) {
        for (const auto &c : cases) {
            const std::string what = std::string(c.what) + (many ? " (many)" : " (one)");
            setTime(catalogue + dati(name), c.server);
            kxtest::writeFile(local(name), "an older local copy that is longer than the server's");
            setTime(local(name), c.local);
            events.clear();
            bool ok = false;
            if (many)
                link.GetFiles({name}, [&ok](int, bool r) { ok = r; });
            else
                ok = link.GetFile(name, QString(), false);
            EXPECT_TRUE(ok) << what;
            EXPECT_EQ(kxtest::readFileOrMissing(local(name)),
                      c.fetched ? QByteArray("plain from the server")
                                : QByteArray("an older local copy that is "
                                             "longer than the server's"))
                << what;
            // A renewed file is asked for as an archive first, unless the file list said there
            // is none; there is none, so the file follows.
            QStringList expected;
            if (c.fetched && !many) expected << name + QStringLiteral(".7z");
            if (c.fetched) expected << name;
            EXPECT_EQ(events, expected) << what;
        }
    }
    EXPECT_EQ(messages.texts, QStringList());
}

TEST_F(LinkTest, FetchRoutesAndEvents)
{
    struct Case
    {
        const char *what;
        QString name;
        bool forza;
        QStringList events;
        QByteArray content;
        QStringList requests; // the server's log, when checked
    } cases[] = {
        {"archive preferred",
         QStringLiteral("packed.txt"),
         false,
         {QStringLiteral("packed.txt.7z")},
         "packed copy from the archive",
         {QStringLiteral("GET /dati/PACKED.TXT.7Z")}},
        {"archive without the file falls back",
         QStringLiteral("wrong.txt"),
         false,
         {QStringLiteral("wrong.txt.7z"), QStringLiteral("wrong.txt")},
         "plain copy of wrong",
         {}},
        {"corrupt archive falls back",
         QStringLiteral("corrupt.txt"),
         false,
         {QStringLiteral("corrupt.txt.7z"), QStringLiteral("corrupt.txt")},
         "plain copy of corrupt",
         {}},
        {"no archive: 404, then the file",
         QStringLiteral("mixed.txt"),
         false,
         {QStringLiteral("mixed.txt.7z"), QStringLiteral("mixed.txt")},
         "mixed case name",
         {QStringLiteral("GET /dati/MIXED.TXT.7Z"), QStringLiteral("GET /dati/MIXED.TXT")}},
        {"an archive name is fetched directly",
         QStringLiteral("only.7z"),
         false,
         {QStringLiteral("only.7z")},
         "an archive file name",
         {QStringLiteral("GET /dati/ONLY.7Z")}},
        {"forced: one download, no stamp, no archive",
         QStringLiteral("packed.txt"),
         true,
         {QStringLiteral("packed.txt")},
         "plain copy of packed",
         {QStringLiteral("GET /dati/PACKED.TXT")}},
    };
    for (const auto &c : cases) {
        QFile::remove(local(c.name));
        events.clear();
        clearLog();
        EXPECT_TRUE(link.GetFile(c.name, QString(), c.forza)) << c.what;
        EXPECT_EQ(events, c.events) << c.what;
        EXPECT_EQ(kxtest::readFileOrMissing(local(c.name)), c.content) << c.what;
        if (!c.requests.isEmpty()) {
            EXPECT_EQ(log(), c.requests) << c.what;
        }
    }
    // The archive stays beside the file; the local copy keeps the caller's case.
    EXPECT_TRUE(QFile::exists(local(QStringLiteral("packed.txt.7z"))));
    EXPECT_TRUE(QFile::exists(local(QStringLiteral("mixed.txt"))));
    EXPECT_FALSE(QFile::exists(local(QStringLiteral("MIXED.TXT"))));

    // A kept copy: the stamp is asked for with the upper-cased name, nothing is downloaded.
    clearLog();
    events.clear();
    setTime(local(QStringLiteral("mixed.txt")), QDateTime::currentDateTime().addSecs(3600));
    EXPECT_TRUE(link.GetFile(QStringLiteral("mixed.txt"), QString(), false));
    EXPECT_EQ(log(), QStringList{QStringLiteral("POST /gestione.aspx FILEINFO")});
    EXPECT_TRUE(server->get(QStringLiteral("/__last-command"))
                    .body.contains("<FILE>./dati/MIXED.TXT</FILE>"));
    EXPECT_EQ(events, QStringList());

    // Missing on the server: false, silently, and no file appears.
    EXPECT_FALSE(link.GetFile(QStringLiteral("absent.jpg"), QString(), false));
    EXPECT_FALSE(QFile::exists(local(QStringLiteral("absent.jpg"))));
    // A forced download that fails keeps the copy that was there.
    kxtest::writeFile(local(QStringLiteral("gone.ini")), "user's settings");
    EXPECT_FALSE(link.GetFile(QStringLiteral("gone.ini"), QString(), true));
    EXPECT_EQ(kxtest::readFileOrMissing(local(QStringLiteral("gone.ini"))),
              QByteArray("user's settings"));
    EXPECT_EQ(messages.texts, QStringList());
    // Nothing but the fetched files is left in the data folder.
    const QStringList left =
        QDir(data).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &n : left)
        EXPECT_FALSE(n.startsWith(u'.')) << n.toStdString();
}

TEST_F(LinkTest, ManyFilesAtOnceFollowTheSameRoutes)
{
    // Kept copies: one current (kept), one outdated (fetched anew).
    kxtest::writeFile(local(QStringLiteral("plain.txt")), "kept local copy");
    setTime(local(QStringLiteral("plain.txt")), QDateTime::currentDateTime().addSecs(3600));
    kxtest::writeFile(local(QStringLiteral("mixed.txt")), "outdated copy");
    setTime(local(QStringLiteral("mixed.txt")), QDateTime::currentDateTime().addDays(-9));
    kxtest::writeFile(local(QStringLiteral("big.bin")), "old big");
    setTime(local(QStringLiteral("big.bin")), QDateTime::currentDateTime().addDays(-9));
    ASSERT_TRUE(server->setFaults(QStringLiteral("mode=cut;path=/dati/BIG.BIN")));
    const QStringList names = {
        QStringLiteral("packed.txt"), QStringLiteral("wrong.txt"),  QStringLiteral("plain.txt"),
        QStringLiteral("mixed.txt"),  QStringLiteral("absent.jpg"), QStringLiteral("corrupt.txt"),
        QStringLiteral("big.bin"),    QStringLiteral("../x"),       QStringLiteral("only.7z"),
        QStringLiteral("empty.txt"),  QStringLiteral("damaged.txt")};
    const QList<QPair<bool, QByteArray>> expected = {
        {true, "packed copy from the archive"},
        {true, "plain copy of wrong"},
        {true, "kept local copy"},
        {true, "mixed case name"},
        {false, "<missing>"},
        {true, "plain copy of corrupt"},
        {false, "old big"}, // cut: the old copy stays
        {false, "<missing>"},
        {true, "an archive file name"},
        {true, ""}, // an empty file is a file
        {true, "plain copy of damaged"},
    };
    for (int connections : {4, 1}) {
        link.Connections = connections;
        QFile::remove(local(QStringLiteral("packed.txt")));
        QFile::remove(local(QStringLiteral("wrong.txt")));
        QFile::remove(local(QStringLiteral("empty.txt")));
        QFile::remove(local(QStringLiteral("damaged.txt")));
        QList<int> seen(names.size(), 0);
        QList<bool> ok(names.size(), false);
        link.GetFiles(names, [&](int i, bool r) {
            ++seen[i];
            ok[i] = r;
        });
        for (int i = 0; i < names.size(); ++i) {
            const std::string what =
                names[i].toStdString() + " with " + std::to_string(connections) + " connections";
            EXPECT_EQ(seen[i], 1) << what;
            EXPECT_EQ(ok[i], expected[i].first) << what;
            if (i != 7) {
                EXPECT_EQ(kxtest::readFileOrMissing(local(names[i])), expected[i].second) << what;
            }
        }
        setTime(local(QStringLiteral("mixed.txt")), QDateTime::currentDateTime().addDays(-9));
    }
    // Failures are told through the callback only, one at a time or not: the caller says them.
    EXPECT_EQ(messages.texts, QStringList());
    const QStringList left =
        QDir(data).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &n : left)
        EXPECT_FALSE(n.startsWith(u'.')) << n.toStdString();
}

// Many files are decided from one file list: a kept copy costs no request, a file without an
// archive no archive request, a file the server lacks none at all; a second run with nothing
// changed is that one request. A server that refuses the list gets the requests file by file.
TEST_F(LinkTest, ManyFilesAreDecidedFromOneFileList)
{
    const QStringList names = {QStringLiteral("plain.txt"), QStringLiteral("mixed.txt"),
                               QStringLiteral("packed.txt"), QStringLiteral("absent.jpg"),
                               QStringLiteral("wrong.txt")};
    const QList<bool> expectedOk = {true, true, true, false, true};
    const QList<QByteArray> expectedContent = {"kept local copy", "mixed case name",
                                               "packed copy from the archive", "<missing>",
                                               "plain copy of wrong"};
    const QString list = QStringLiteral("POST /gestione.aspx ELENCOFILE");
    const QString stamp = QStringLiteral("POST /gestione.aspx FILEINFO");
    auto get = [](const char *path) { return QStringLiteral("GET /dati/") + QLatin1String(path); };
    struct Run
    {
        const char *what;
        bool listRefused;
        QStringList requests; // in order, with one connection
        QStringList events;
    } runs[] = {
        {"first run",
         false,
         {list, get("MIXED.TXT"), get("PACKED.TXT.7Z"), get("WRONG.TXT.7Z"), get("WRONG.TXT")},
         {QStringLiteral("mixed.txt"), QStringLiteral("packed.txt.7z"),
          QStringLiteral("wrong.txt.7z"), QStringLiteral("wrong.txt")}},
        {"nothing changed", false, {list}, {}},
        {"list refused: file by file",
         true,
         {list, stamp, stamp, stamp, get("ABSENT.JPG.7Z"), get("ABSENT.JPG"), stamp},
         {QStringLiteral("absent.jpg.7z"), QStringLiteral("absent.jpg")}},
    };
    for (int connections : {1, 4}) {
        link.Connections = connections;
        for (const QString &n : names)
            QFile::remove(local(n));
        kxtest::writeFile(local(QStringLiteral("plain.txt")), "kept local copy");
        setTime(local(QStringLiteral("plain.txt")), QDateTime::currentDateTime().addSecs(3600));
        kxtest::writeFile(local(QStringLiteral("mixed.txt")), "outdated copy");
        setTime(local(QStringLiteral("mixed.txt")), QDateTime::currentDateTime().addDays(-9));
        ASSERT_TRUE(server->setFaults(QString()));
        for (const Run &r : runs) {
            const std::string what =
                std::string(r.what) + " with " + std::to_string(connections) + " connections";
            if (r.listRefused)
                ASSERT_TRUE(server->setFaults(QStringLiteral("mode=refuse;path=ELENCOFILE")));
            clearLog();
            events.clear();
            QList<bool> ok(names.size(), false);
            link.GetFiles(names, [&ok](int i, bool v) { ok[i] = v; });
            EXPECT_EQ(ok, expectedOk) << what;
            for (int i = 0; i < names.size(); ++i)
                EXPECT_EQ(kxtest::readFileOrMissing(local(names[i])), expectedContent[i])
                    << what << ' ' << names[i].toStdString();
            QStringList requests = log(), expectedRequests = r.requests;
            QStringList said = events, expectedEvents = r.events;
            if (connections > 1) { // files end in any order
                requests.sort();
                expectedRequests.sort();
                said.sort();
                expectedEvents.sort();
            }
            EXPECT_EQ(requests, expectedRequests) << what;
            EXPECT_EQ(said, expectedEvents) << what;
            // The list names every file in upper case, in the order asked.
            if (!r.listRefused) {
                EXPECT_TRUE(server->get(QStringLiteral("/__last-command"))
                                .body.contains("<FILE>PLAIN.TXT;MIXED.TXT;PACKED.TXT;ABSENT.JPG;"
                                               "WRONG.TXT</FILE>"))
                    << what;
            }
        }
        ASSERT_TRUE(server->setFaults(QString()));
    }
    EXPECT_EQ(messages.texts, QStringList());
}

// A server that does not know the file list (it refuses it as an unknown command) is not asked
// for it again by that link; a list refused for another reason, or one that leaves the file
// out, is asked again next time. Either way the file is asked about on its own, as before.
TEST(LinkFileList, FilesTheListDoesNotCoverAreAskedAboutOneByOne)
{
    kxtest::linkTestApp();
    QTemporaryDir dir;
    MUtil::context().DataFolder = dir.path();
    const QString list = QStringLiteral("ELENCOFILE"), stamp = QStringLiteral("FILEINFO");
    struct Case
    {
        const char *what;
        QByteArray answer;
        QStringList secondRun;
    } cases[] = {
        {"unknown command",
         "<RISPOSTA a=\"0\" b=\"2\" c=\"unknown command: ELENCOFILE\"/>",
         {stamp}},
        {"refused for now", "<RISPOSTA a=\"0\" b=\"7\" c=\"refused: ELENCOFILE\"/>", {list, stamp}},
        {"a list without the file",
         "<RISPOSTA a=\"1\" b=\"0\" c=\"\"><RISULTATO><DATI></DATI></RISULTATO></RISPOSTA>",
         {list, stamp}},
    };
    for (const auto &c : cases) {
        kxtest::AnswerServer server;
        server.setFile(QStringLiteral("a.txt"), "from the server");
        server.setAnswer(list, c.answer);
        xHttp link;
        link.AppUrl = server.baseUrl();
        link.TimeoutSeconds = 10;
        // A copy newer than the server's stamp: kept.
        const QString path = dir.filePath(QStringLiteral("a.txt"));
        kxtest::writeFile(path, "kept");
        setTime(path, QDateTime::currentDateTime().addSecs(3600));
        for (const QStringList &expected : {QStringList{list, stamp}, c.secondRun}) {
            server.commands.clear();
            bool ok = false;
            link.GetFiles({QStringLiteral("a.txt")}, [&ok](int, bool r) { ok = r; });
            EXPECT_TRUE(ok) << c.what;
            EXPECT_EQ(server.commands, expected) << c.what;
        }
        EXPECT_EQ(kxtest::readFileOrMissing(path), QByteArray("kept")) << c.what;
    }
}

TEST_F(LinkTest, NamesThatLeaveTheDataFolderAreRefused)
{
    const QString outside = root.filePath(QStringLiteral("outside.txt"));
    kxtest::writeFile(outside, "outside");
    const QString names[] = {
        QStringLiteral("../outside.txt"),
        QStringLiteral("sub/x.txt"),
        QStringLiteral("sub\\x.txt"),
        outside,
        QStringLiteral(".."),
        QStringLiteral("."),
        QString(),
        QStringLiteral("a") + QChar(0) + QStringLiteral("b"),
        QStringLiteral("line\nbreak"),
        QString(300, u'n'),
    };
    for (const QString &n : names) {
        for (bool offline : {false, true}) {
            link.Offline = offline;
            EXPECT_FALSE(link.GetFile(n, QString(), false)) << n.toStdString();
            if (!n.isEmpty()) { // an empty local name means the server's name
                EXPECT_FALSE(link.GetFile(QStringLiteral("plain.txt"), n, true)) << n.toStdString();
            }
        }
    }
    link.Offline = false;
    EXPECT_EQ(kxtest::readFileOrMissing(outside), QByteArray("outside"));
    EXPECT_EQ(log(), QStringList());
    EXPECT_EQ(events, QStringList());
    // A name with dots inside is an ordinary name.
    EXPECT_TRUE(MUtil::IsPlainFileName(QStringLiteral("tav..1.jpg")));
}

TEST_F(LinkTest, ACutDownloadKeepsTheOldCopy)
{
    kxtest::writeFile(local(QStringLiteral("big.bin")), "the old copy");
    setTime(local(QStringLiteral("big.bin")), QDateTime::currentDateTime().addDays(-2));
    ASSERT_TRUE(server->setFaults(QStringLiteral("mode=cut;path=/dati/BIG.BIN")));
    EXPECT_FALSE(link.GetFile(QStringLiteral("big.bin"), QString(), false));
    EXPECT_EQ(kxtest::readFileOrMissing(local(QStringLiteral("big.bin"))),
              QByteArray("the old copy"));
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_NE(messages.numbers[0], 0) << messages.texts[0].toStdString();

    // Unreachable server: one message for the archive, one for the file; the copy stays.
    messages = {};
    server->stop();
    EXPECT_FALSE(link.GetFile(QStringLiteral("big.bin"), QString(), false));
    EXPECT_EQ(kxtest::readFileOrMissing(local(QStringLiteral("big.bin"))),
              QByteArray("the old copy"));
    EXPECT_EQ(messages.texts.size(), 2);
    const QStringList left =
        QDir(data).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_EQ(left, QStringList{QStringLiteral("big.bin")});
}

TEST_F(LinkTest, WriteFailureIsReported)
{
    MUtil::context().DataFolder = data + QStringLiteral("/no-such-folder");
    EXPECT_FALSE(link.GetFile(QStringLiteral("plain.txt"), QString(), true));
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_EQ(messages.numbers[0], 1007) << messages.texts[0].toStdString();
    messages = {};
    // A file missing on the server stays a silent failure.
    EXPECT_FALSE(link.GetFile(QStringLiteral("absent.jpg"), QString(), true));
    EXPECT_EQ(messages.texts, QStringList());
}

} // namespace
