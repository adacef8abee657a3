// The file cache alone: its decisions (keep the copy, the archive first, the file itself) with
// an owner of the test's own that answers the time stamps, and the files served by a server of
// the test's own on 127.0.0.1.
#include "TestFiles.h"
#include "control/link/FileCache.h"

#include "AnswerServer.h"
#include "LinkTestFiles.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QTemporaryDir>

#include <algorithm>

namespace {

using kx::link::FileCache;

// Returns the one application object shared by the link's tests; the fixture calls it in its first
// member so the application exists before the server opens its socket.
QCoreApplication &app()
{
    return kxtest::linkTestApp();
}

// The owner: the data folder, the server's addresses, the stamps it answers, and a record of
// what the cache asked and told.
struct Owner final : FileCache::Owner
{
    QString folder;
    QString base;
    QHash<QString, QString> stamps; // name -> "FILEINFO" markup; none: the request failed
    // Names the cache asked a stamp for through askStamp, in order; the many-files test expects
    // none, as that path asks the server itself.
    QStringList asked;
    // Names passed to downloading, in the order each fetch began; a tried archive appears as the
    // name plus ".7z".
    QStringList downloads;
    // Numbers told through fileError; both tests expect it to stay empty.
    QList<int> errors;

    QString dataFolder() const override { return folder; }
    QUrl fileUrl(const QString &name) const override
    {
        // Upper-cases the name, so plain.txt is fetched from base + "/dati/PLAIN.TXT".
        return QUrl(base + QStringLiteral("/dati/") + name.toUpper());
    }
    QUrl commandUrl() const override { return QUrl(base + QStringLiteral("/gestione.aspx")); }
    QByteArray stampRequest(const QString &name) const override
    {
        // The FILEINFO body posted to commandUrl when the cache asks the server directly; kept.txt
        // gives <FILE>./dati/KEPT.TXT</FILE>.
        return "<RICHIESTA><COMANDO>FILEINFO</COMANDO><PARAMETRI><FILE>./dati/" +
               name.toUpper().toUtf8() + "</FILE></PARAMETRI></RICHIESTA>";
    }
    // Records the name, then returns its markup; a name missing from stamps gives an empty string,
    // which the cases treat as a failed request.
    QString askStamp(const QString &name) override
    {
        asked << name;
        return stamps.value(name);
    }
    void downloading(const QString &name) override { downloads << name; }
    void fileError(int number, const QString &) override { errors << number; }
};

// Builds FILEINFO markup of fourteen digits; copyTime plus 30 minutes gives a value ending in
// 103000.
QString stampOf(const QDateTime &t)
{
    return QStringLiteral("<DATI>") + t.toString(QStringLiteral("yyyyMMddHHmmss")) +
           QStringLiteral("</DATI>");
}

class Cache : public ::testing::Test
{
protected:
    QCoreApplication &application = app(); // before the server's socket
    QTemporaryDir data;
    kxtest::AnswerServer server;
    Owner owner;
    kx::link::LinkTransport transport{[] { return kx::link::CurlTransfer::Limits{5, 1 << 20}; }};
    // Declared after transport and owner because members are built in declaration order and the
    // cache is given both of them.
    FileCache cache{transport, owner};
    // A fixed time, so every stamp case is an exact offset from the local copy's modification
    // time.
    const QDateTime copyTime = QDateTime(QDate(2024, 3, 5), QTime(10, 0, 0));

    void SetUp() override
    {
        owner.folder = data.path();
        owner.base = server.baseUrl();
        // packed.txt is served both plain and as a .7z with different contents, so the content
        // read back shows which one the cache took.
        server.setFile(QStringLiteral("plain.txt"), "plain from the server");
        server.setFile(QStringLiteral("packed.txt"), "plain copy of packed");
        // The work folder only holds the archive until its bytes are handed to the server.
        QTemporaryDir work;
        const QString archive = work.filePath(QStringLiteral("packed.txt.7z"));
        ASSERT_TRUE(kxtest::make7z(archive, {{QStringLiteral("packed.txt"), "from the archive"}}));
        server.setFile(QStringLiteral("packed.txt.7z"), kxtest::readFile(archive));
    }

    QString local(const QString &name) const { return data.filePath(name); }

    // Nothing but the files themselves: no temporary, no staging folder.
    void expectNoLeftovers(const char *what)
    {
        // Hidden is included so dot-named entries are listed at all; any of them counts as a
        // leftover.
        for (const QString &n :
             QDir(data.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            EXPECT_FALSE(n.startsWith(u'.')) << what << ": " << n.toStdString();
    }
};

TEST_F(Cache, OneFileKeepsOrFetchesByItsStamp)
{
    const QString none = QStringLiteral("<none>");
    const QString p = QStringLiteral("plain.txt");
    const QString p7 = QStringLiteral("plain.txt.7z");
    // The rows pin the rules: with no copy no stamp is asked and name.7z is tried before name; a
    // stamp 30 minutes or more past the copy fetches while 29:59 keeps; an older or unreadable
    // stamp keeps; no stamp fetches; forced skips both stamp and archive; a 404 leaves the copy; a
    // name leading outside the folder fails without any request.
    struct Case
    {
        const char *what;
        QString name;
        QString copy; // the local copy's content, `none` for no copy
        // The markup askStamp returns for this case's name; empty means the request failed.
        QString stamp;
        bool forza;
        bool result;
        QByteArray content; // afterwards
        QStringList asked;
        QStringList downloads;
    } cases[] = {
        {"no copy: the archive first, then the file",
         p,
         none,
         QString(),
         false,
         true,
         "plain from the server",
         {},
         {p7, p}},
        {"no copy, an archive on the server",
         QStringLiteral("packed.txt"),
         none,
         QString(),
         false,
         true,
         "from the archive",
         {},
         {QStringLiteral("packed.txt.7z")}},
        {"stamp 29 minutes ahead: kept",
         p,
         QStringLiteral("old"),
         stampOf(copyTime.addSecs(29 * 60 + 59)),
         false,
         true,
         "old",
         {p},
         {}},
        {"stamp 30 minute boundaries ahead: fetched",
         p,
         QStringLiteral("old"),
         stampOf(copyTime.addSecs(30 * 60)),
         false,
         true,
         "plain from the server",
         {p},
         {p7, p}},
        {"stamp older than the copy: kept",
         p,
         QStringLiteral("old"),
         stampOf(copyTime.addDays(-2)),
         false,
         true,
         "old",
         {p},
         {}},
        {"a stamp that cannot be read: kept",
         p,
         QStringLiteral("old"),
         QStringLiteral("<DATI>soon</DATI>"),
         false,
         true,
         "old",
         {p},
         {}},
        {"no stamp: fetched",
         p,
         QStringLiteral("old"),
         QString(),
         false,
         true,
         "plain from the server",
         {p},
         {p7, p}},
        {"forced: no stamp, no archive",
         QStringLiteral("packed.txt"),
         QStringLiteral("old"),
         QString(),
         true,
         true,
         "plain copy of packed",
         {},
         {QStringLiteral("packed.txt")}},
        {"missing on the server: the copy stays",
         QStringLiteral("absent.txt"),
         QStringLiteral("old"),
         QString(),
         false,
         false,
         "old",
         {QStringLiteral("absent.txt")},
         {QStringLiteral("absent.txt.7z"), QStringLiteral("absent.txt")}},
        {"a name that leads outside",
         QStringLiteral("../plain.txt"),
         none,
         QString(),
         false,
         false,
         "<missing>",
         {},
         {}},
    };
    for (const auto &c : cases) {
        // Each case starts from an empty data folder, so no file of an earlier case is mistaken
        // for a kept copy.
        QDir(data.path()).removeRecursively();
        QDir().mkpath(data.path());
        if (c.copy != none) {
            ASSERT_TRUE(kxtest::writeFile(local(c.name), c.copy.toUtf8()));
            // Set after writing, because writing would leave the modification time at the current
            // moment.
            kxtest::setTime(local(c.name), copyTime);
        }
        owner.stamps = {{c.name, c.stamp}};
        owner.asked.clear();
        owner.downloads.clear();
        // An empty local name keeps the file under its own name.
        EXPECT_EQ(cache.getFile(c.name, QString(), c.forza), c.result) << c.what;
        EXPECT_EQ(kxtest::readFileOrMissing(local(c.name)), c.content) << c.what;
        EXPECT_EQ(owner.asked, c.asked) << c.what;
        EXPECT_EQ(owner.downloads, c.downloads) << c.what;
        expectNoLeftovers(c.what);
    }
    // A status other than 200 is no error to tell.
    EXPECT_TRUE(owner.errors.isEmpty()) << owner.errors.size() << " errors";
    // Under another local name, when the caller gives one.
    EXPECT_TRUE(cache.getFile(p, QStringLiteral("copy.txt"), true));
    EXPECT_EQ(kxtest::readFileOrMissing(local(QStringLiteral("copy.txt"))),
              QByteArray("plain from the server"));
}

TEST_F(Cache, ManyFilesFollowTheSameRulesAtOnce)
{
    // The server's stamp is old (2000): a kept copy stays.
    ASSERT_TRUE(kxtest::writeFile(local(QStringLiteral("kept.txt")), "kept copy"));
    const QStringList names = {QStringLiteral("kept.txt"), QStringLiteral("plain.txt"),
                               QStringLiteral("packed.txt"), QStringLiteral("absent.txt"),
                               QStringLiteral("../plain.txt")};
    // absent.txt fails with a 404 and ../plain.txt fails because it leads outside the folder.
    const QList<bool> expected = {true, true, true, false, false};
    const QList<QByteArray> contents = {"kept copy", "plain from the server", "from the archive",
                                        "<missing>", "<missing>"};
    // Counts callbacks per index, so a file reported twice or never is caught.
    QList<int> ended(names.size(), 0);
    QList<bool> results(names.size(), false);
    cache.getFiles(names, 3, [&](int i, bool ok) {
        ++ended[i];
        results[i] = ok;
    });
    EXPECT_EQ(ended, QList<int>(names.size(), 1));
    EXPECT_EQ(results, expected);
    // Stops before the fifth name, so nothing is read from the data folder's parent.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(kxtest::readFileOrMissing(local(names[i])), contents[i]) << i;
    // Stamps go to the server directly, one per kept copy; failures are told only by `done`.
    EXPECT_EQ(server.commands, QStringList{QStringLiteral("FILEINFO")});
    EXPECT_EQ(owner.asked, QStringList());
    EXPECT_TRUE(owner.errors.isEmpty()) << owner.errors.size() << " errors";
    QStringList downloads = owner.downloads;
    // Sorted because the fetches run at once and their starting order is not fixed.
    std::sort(downloads.begin(), downloads.end());
    EXPECT_EQ(downloads, (QStringList{QStringLiteral("absent.txt"), QStringLiteral("absent.txt.7z"),
                                      QStringLiteral("packed.txt.7z"), QStringLiteral("plain.txt"),
                                      QStringLiteral("plain.txt.7z")}));
    expectNoLeftovers("many at once");
}

} // namespace
