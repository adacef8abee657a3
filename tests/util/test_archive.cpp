// Archives with the real 7-Zip program, on archives made here.
#include "TestFiles.h"
#include "util/ArchiveListing.h"
#include "util/MUtil.h"
#include "util/SettingsStore.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace MUtil;

namespace {

// The settings store (the archive limit) lives in a throw-away folder before QSettings is first
// used.
QTemporaryDir &configHome()
{
    // A function-local static, so the folder is made on first use and removed when the program
    // exits.
    static QTemporaryDir dir;
    return dir;
}
// Runs during static initialisation, before main and so before any test touches QSettings;
// XDG_CONFIG_HOME sends the settings into the throw-away folder.
const bool gEnvironment = [] {
    qputenv("XDG_CONFIG_HOME", configHome().path().toUtf8());
    return true;
}();

void setArchiveLimitMb(const QString &mb)
{
    // Kept as text under group "rete", key "maxarchivio"; the tests also store an empty and a
    // non-numeric value here.
    SettingsStore::SaveSetting(SettingsStore::App, "rete", "maxarchivio", mb);
}

// Runs 7-Zip directly, to build the archives the helpers are tried on.
int sevenZip(const QStringList &args, const QString &workFolder)
{
    // The working folder makes the relative names in args resolve inside workFolder.
    QProcess p;
    p.setWorkingDirectory(workFolder);
    p.start(SevenZipProgram(), args);
    // Closing standard input means a prompt from 7-Zip gets end of input instead of waiting for an
    // answer.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return p.exitCode();
}

QStringList entriesOf(const QString &archive)
{
    QProcess p;
    p.start(SevenZipProgram(), {"l", "-slt", archive});
    p.waitForFinished(60000);
    // The technical listing: the archive's own block, "----------", then a "Path = " per entry.
    const QString listing = QString::fromUtf8(p.readAll());
    QStringList names;
    // Starting at the separator skips the archive's own Path line; "Path = sub/deep.xml" gives
    // "sub/deep.xml" after the 7-character prefix, and trimmed drops a trailing carriage return.
    for (const QString &line : listing.mid(listing.indexOf("----------")).split('\n'))
        if (line.startsWith("Path = ")) names << line.mid(7).trimmed();
    names.sort();
    return names;
}

QStringList filesUnder(const QString &folder)
{
    QStringList out;
    // Files only, hidden ones included, each made relative to the folder: "<folder>/sub/deep.xml"
    // becomes "sub/deep.xml".
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

// Each test gets its own temporary folder with a "work folder" of seven files, so every archive
// path contains a space.
class ArchiveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every fixture test is skipped when no 7-Zip program is found.
        if (SevenZipProgram().isEmpty()) GTEST_SKIP() << "7-Zip is not installed";
        ASSERT_TRUE(tmp.isValid());
        work = tmp.filePath("work folder");
        EXPECT_TRUE(kxtest::writeFile(work + "/menu.xml", "<menu/>"));
        EXPECT_TRUE(kxtest::writeFile(work + "/Catalogo.ini", "[infogen]\n"));
        // 5000 bytes, the largest file; the progress total in
        // WrittenArchivesOpenInTheArchiverAndHere counts them.
        EXPECT_TRUE(kxtest::writeFile(work + "/with space.jpg", QByteArray(5000, 'j')));
        EXPECT_TRUE(kxtest::writeFile(work + "/noext", "n"));
        // An old archive and a setup program, which the selection in
        // WrittenArchivesOpenInTheArchiverAndHere leaves out.
        EXPECT_TRUE(kxtest::writeFile(work + "/old.7z", "x"));
        EXPECT_TRUE(kxtest::writeFile(work + "/Setup_Catalogo.exe", "x"));
        EXPECT_TRUE(kxtest::writeFile(work + "/sub/deep.xml", "d"));
        // Recorded so TearDown can check that no test leaves the current folder changed.
        cwd = QDir::currentPath();
    }
    void TearDown() override { EXPECT_EQ(QDir::currentPath(), cwd); }

    QString makeArchive(const QString &name, const QStringList &files)
    {
        // The archive goes in the temporary folder while the file names are relative to work.
        const QString a = tmp.filePath(name);
        EXPECT_EQ(sevenZip(QStringList{"a", a} + files, work), 0);
        return a;
    }

    QTemporaryDir tmp;
    QString work, cwd;
};

} // namespace

TEST(ArchiveText, SplitArguments)
{
    // Blanks split and repeated blanks give no empty arguments; quotes group words and are removed
    // even mid-word ("pre\"fix mid\"post" is one argument "prefix midpost"); an empty quoted pair
    // is one empty argument; a tab does not split.
    const std::pair<QString, QStringList> cases[] = {
        {"*.* -x!*.7z -x!*.exe", {"*.*", "-x!*.7z", "-x!*.exe"}},
        {"  a   b ", {"a", "b"}},
        {"\"with space.jpg\" x", {"with space.jpg", "x"}},
        {"pre\"fix mid\"post", {"prefix midpost"}},
        {"\"\"", {""}},
        {"", {}},
        {"a\tb", {"a\tb"}},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(SplitArguments(in), out) << in.toStdString();
}

TEST(ArchiveText, ContainedPaths)
{
    // Relative paths staying inside pass, including names that only contain or begin with dots;
    // parent steps, absolute paths, backslashes and drive letters with or without a separator are
    // refused.
    const std::pair<const char *, bool> paths[] = {
        {"a.txt", true},  {"sub/deep.xml", true}, {"a..b", true},         {"..hidden", true},
        {"../x", false},  {"a/../../x", false},   {"/etc/passwd", false}, {"\\x", false},
        {"..\\x", false}, {"C:\\x", false},       {"c:x", false},         {"..", false},
    };
    for (const auto &[p, ok] : paths)
        EXPECT_EQ(IsContainedEntryPath(p), ok) << p;
}

TEST(ArchiveText, UnpackedSizesAndTheLimit)
{
    // MB is a qint64, so products such as 4096 * MB are computed in 64 bits.
    constexpr qint64 MB = 1 << 20;
    const struct
    {
        qint64 unpacked, limit, available;
        bool fits;
    } cases[] = {
        {10 * MB, 2048 * MB, 1000 * MB, true},
        {2048 * MB, 2048 * MB, -1, true}, // free space unknown: the limit alone
        {2048 * MB + 1, 2048 * MB, -1, false},
        {4096 * MB, 2048 * MB, 100000 * MB, false},
        {100 * MB, 2048 * MB, 150 * MB, false}, // within the limit, not within the disk's margin
        {100 * MB, 2048 * MB, 164 * MB, true},
        {1000 * MB, 2048 * MB, 1060 * MB, false}, // the margin grows with the archive
        {0, 0, 0, false},                         // a full disk takes nothing
        {-1, 2048 * MB, -1, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UnpackedSizeFits(c.unpacked, c.limit, c.available), c.fits)
            << c.unpacked << " " << c.limit << " " << c.available;
}

// The limits hold on what is really written: an archive whose files would pass them is taken
// back whole, while a file named alone is judged by its own bytes.
TEST_F(ArchiveTest, UnpackingPastTheLimitIsTakenBack)
{
    // 3 MB of zeros pack to a few hundred bytes.
    EXPECT_TRUE(kxtest::writeFile(work + "/zeros.bin", QByteArray(3 << 20, '\0')));
    // menu.xml's 7 bytes plus 3 MiB of zeros, a large unpacked total from a tiny archive.
    const QString bomb = makeArchive("bomb.7z", {"menu.xml", "zeros.bin"});
    // The packed size shows the listing, not the archive's size, must be what the limit is judged
    // on.
    ASSERT_LT(QFileInfo(bomb).size(), 4096);
    const QString dest = tmp.filePath("dest");
    const struct
    {
        const char *limitMb;
        bool extracts;
    } cases[] = {{"1", false}, {"2", false}, {"3", false}, {"4", true}, {"", true}, {"x", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.limitMb);
        setArchiveLimitMb(c.limitMb);
        QDir(dest).removeRecursively();
        // menu.xml alone is 7 bytes, so it is extracted under every limit.
        EXPECT_TRUE(ArchiveExtract(bomb, "menu.xml", dest));
        EXPECT_EQ(ArchiveExtract(bomb, "*.*", dest), c.extracts);
        // A refused extraction must leave no zeros.bin at all, not even a partial one.
        EXPECT_EQ(QFileInfo::exists(dest + "/zeros.bin"), c.extracts) << "nothing half-written";
        // Staging with an empty selection takes everything; a refusal must leave no staging folder
        // behind.
        EXPECT_EQ(ArchiveExtractToStaging(bomb, "", dest + "-staged"), c.extracts);
        EXPECT_EQ(QFileInfo::exists(dest + "-staged"), c.extracts) << "taken back whole";
        // Removed so the next case starts without a staging folder.
        QDir(dest + "-staged").removeRecursively();
    }
    setArchiveLimitMb("2048");
    // 2048 << 20 is 2 147 483 648 bytes, showing the setting is read as mebibytes.
    EXPECT_EQ(ArchiveLimitBytes(), qint64(2048) << 20);
}

// Many empty entries fill a disk's inodes long before its bytes: more than the setting's number
// plus one per 512 bytes unpacked is refused.
TEST_F(ArchiveTest, TooManyEntriesForTheirBytesAreRefused)
{
    const QString many = tmp.filePath("many");
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(kxtest::writeFile(many + QString("/e%1").arg(i), ""));
    const QString archive = tmp.filePath("many.7z");
    // "." adds the folder's contents, giving 60 empty entries.
    ASSERT_EQ(sevenZip({"a", archive, "."}, many), 0);
    const QString full = tmp.filePath("full");
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(
            kxtest::writeFile(full + QString("/f%1").arg(i), QByteArray(512, char('a' + i % 26))));
    const QString padded = tmp.filePath("padded.7z");
    ASSERT_EQ(sevenZip({"a", padded, "."}, full), 0);
    // Group "rete", key "maxvoci" holds the base number of entries allowed.
    const auto setEntries = [](const char *n) {
        SettingsStore::SaveSetting(SettingsStore::App, "rete", "maxvoci", n);
    };
    const struct
    {
        const char *base;
        QString archive;
        bool extracts;
    } cases[] = {
        {"", archive, true},    // 10 000 by default
        {"50", archive, false}, // 60 entries, no bytes
        {"60", archive, true},
        {"50", padded, true}, // 60 entries of 512 bytes each
    };
    // k gives each case its own destination folder.
    int k = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.base);
        setEntries(c.base);
        const QString dest = tmp.filePath(QString("e%1").arg(k++));
        EXPECT_EQ(ArchiveExtractToStaging(c.archive, "", dest), c.extracts);
        EXPECT_EQ(QFileInfo::exists(dest), c.extracts);
    }
    // Emptied again so the default applies to later tests.
    setEntries("");
}

TEST_F(ArchiveTest, OnlyTheArchiverOwnFormatIsOpened)
{
    // A zip under a ".7z" name: its listed sizes could not be trusted.
    const QString zip = tmp.filePath("zipped.zip");
    // -tzip forces a zip, then copied under a .7z name; ArchiveExtract must refuse it and write
    // nothing.
    ASSERT_EQ(sevenZip({"a", "-tzip", zip, "menu.xml"}, work), 0);
    ASSERT_TRUE(QFile::copy(zip, tmp.filePath("zipped.7z")));
    EXPECT_FALSE(ArchiveExtract(tmp.filePath("zipped.7z"), "menu.xml", tmp.filePath("d")));
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath("d/menu.xml")));
}

// Archives written here open in 7-Zip and in our reader with every name and byte as they were;
// the selection leaves out what it refuses, and links are never followed.
TEST_F(ArchiveTest, WrittenArchivesOpenInTheArchiverAndHere)
{
    EXPECT_TRUE(kxtest::writeFile(work + "/Vite \u00e8 \u4e2d.txt", "accented"));
    // The link points outside the work folder; the expected list below leaves it out, so
    // ArchiveWrite must not store it nor what it points to.
    ASSERT_TRUE(QFile::link("/etc/passwd", work + "/passwd.txt"));
    const QString archive = tmp.filePath("out dir/Catalogo.7z");
    QDir().mkpath(tmp.filePath("out dir"));
    // The selection callback excludes .7z and .exe, which drops old.7z and Setup_Catalogo.exe.
    const auto setupList = [](const QString &path) {
        return !path.endsWith(".7z") && !path.endsWith(".exe");
    };
    qint64 lastDone = -1, lastTotal = -1;
    // The progress callback keeps the last values it saw; returning true lets writing go on.
    EXPECT_TRUE(ArchiveWrite(archive, work, setupList, [&](qint64 done, qint64 total) {
        lastDone = done;
        lastTotal = total;
        return true;
    }));
    const QStringList expected{"Catalogo.ini", "Vite \u00e8 \u4e2d.txt", "menu.xml",
                               "noext",        "sub/deep.xml",           "with space.jpg"};
    EXPECT_EQ(entriesOf(archive), expected);
    // 7-Zip's own test command must accept the archive written here.
    EXPECT_EQ(sevenZip({"t", archive}, work), 0);
    EXPECT_EQ(lastDone, lastTotal);
    // Sum of the six files' bytes: Catalogo.ini 10, the accented name 8, menu.xml 7, noext 1,
    // sub/deep.xml 1, with space.jpg 5000, so 5027.
    EXPECT_EQ(lastTotal, 10 + 8 + 7 + 1 + 1 + 5000);

    const QString back = tmp.filePath("back");
    EXPECT_TRUE(ArchiveExtract(archive, "", back));
    EXPECT_EQ(filesUnder(back), expected);
    for (const QString &f : expected)
        EXPECT_EQ(kxtest::readFile(back + "/" + f), kxtest::readFile(work + "/" + f))
            << f.toStdString();
    // The archiver unpacks what we wrote the same way.
    const QString theirs = tmp.filePath("theirs");
    // 7-Zip takes the output folder joined to -o with no space.
    ASSERT_EQ(sevenZip({"x", archive, "-o" + theirs}, work), 0);
    EXPECT_EQ(filesUnder(theirs), expected);
}

// Stopping half-way, or any failure, leaves no archive behind.
TEST_F(ArchiveTest, WritingStoppedOrFailedLeavesNoArchive)
{
    // A missing source folder fails and leaves no x.7z.
    EXPECT_FALSE(ArchiveWrite(tmp.filePath("x.7z"), tmp.filePath("missing folder")));
    EXPECT_FALSE(QFile::exists(tmp.filePath("x.7z")));
    // A destination folder that does not exist is a failure too.
    EXPECT_FALSE(ArchiveWrite(tmp.filePath("no folder/y.7z"), work));
    int calls = 0;
    // The callback returns true on its first call and false on its second; writing must stop
    // there, so it is called exactly twice, and the partial archive must be gone.
    EXPECT_FALSE(ArchiveWrite(tmp.filePath("stopped.7z"), work, {},
                              [&](qint64, qint64) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(QFile::exists(tmp.filePath("stopped.7z")));
}

TEST_F(ArchiveTest, ExtractAllAndOne)
{
    // "sub" adds the folder, so the archive also holds sub/deep.xml.
    const QString archive = makeArchive("Catalogo.7z", {"menu.xml", "with space.jpg", "sub"});
    const QString dest = tmp.filePath("dest folder");
    EXPECT_TRUE(kxtest::writeFile(dest + "/menu.xml", "stale copy"));
    // "*.*" extracts only the two top-level files, not sub/deep.xml, and replaces the stale
    // menu.xml.
    EXPECT_TRUE(ArchiveExtract(archive, "*.*", dest));
    EXPECT_EQ(filesUnder(dest), (QStringList{"menu.xml", "with space.jpg"}));
    EXPECT_EQ(kxtest::readFile(dest + "/menu.xml"), "<menu/>"); // overwritten without a question

    const QString one = tmp.filePath("one");
    EXPECT_TRUE(ArchiveExtract(archive, "with space.jpg", one));
    EXPECT_EQ(filesUnder(one), QStringList{"with space.jpg"});
    // A path in the archive recreates its subfolder under the destination.
    EXPECT_TRUE(ArchiveExtract(archive, "sub/deep.xml", one));
    EXPECT_EQ(kxtest::readFile(one + "/sub/deep.xml"), "d");
    // Everything, with paths, when no name is given.
    const QString all = tmp.filePath("all");
    EXPECT_TRUE(ArchiveExtract(archive, "", all));
    // No name means every entry with its path, so 3 files.
    EXPECT_EQ(filesUnder(all).size(), 3);
}

TEST_F(ArchiveTest, NamedFileMissingIsAFailure)
{
    const QString archive = makeArchive("c.7z", {"menu.xml"});
    const QString dest = tmp.filePath("dest");
    EXPECT_FALSE(ArchiveExtract(archive, "immagine.jpg", dest));
    // Names match exactly: another letter case is another file.
    EXPECT_FALSE(ArchiveExtract(archive, "MENU.XML", dest));
    // A stale copy in the destination does not count as extracted.
    EXPECT_TRUE(kxtest::writeFile(dest + "/other.xml", "old"));
    // A name absent from the archive fails even when a file of that name is already in the
    // destination, which is left as it was.
    EXPECT_FALSE(ArchiveExtract(archive, "other.xml", dest));
    EXPECT_EQ(kxtest::readFile(dest + "/other.xml"), "old");
}

TEST_F(ArchiveTest, BadArchivesAreRefusedBeforeExtracting)
{
    const QString good = makeArchive("good.7z", {"menu.xml", "with space.jpg"});
    QByteArray bytes = kxtest::readFile(good);
    QByteArray corrupt = bytes;
    // Every byte but the first and last 40 is XORed with one constant; none.7z is never written,
    // so a missing archive is tried too.
    for (qsizetype i = 40; i < corrupt.size() - 40; ++i)
        corrupt[i] = char(corrupt[i] ^ 0x5A);
    EXPECT_TRUE(kxtest::writeFile(tmp.filePath("corrupt.7z"), corrupt));
    EXPECT_TRUE(kxtest::writeFile(tmp.filePath("truncated.7z"), bytes.left(bytes.size() / 2)));
    EXPECT_TRUE(kxtest::writeFile(tmp.filePath("text.7z"), "not an archive at all"));
    EXPECT_TRUE(kxtest::writeFile(tmp.filePath("empty file.7z"), ""));
    for (const char *name : {"corrupt.7z", "truncated.7z", "text.7z", "empty file.7z", "none.7z"}) {
        const QString dest = tmp.filePath(QString("dest-") + name);
        EXPECT_FALSE(ArchiveExtract(tmp.filePath(name), "*.*", dest)) << name;
        // A refused archive leaves no destination folder.
        EXPECT_FALSE(QFileInfo::exists(dest)) << name;
    }
}

TEST_F(ArchiveTest, EmptyArchive)
{
    const QString archive = tmp.filePath("empty.7z");
    // A pattern matching nothing gives an archive with no entries, and 7-Zip still exits with 0.
    ASSERT_EQ(sevenZip({"a", archive, "no-such-pattern-*"}, work), 0);
    EXPECT_TRUE(ArchiveExtract(archive, "*.*", tmp.filePath("d1")));
    // "*.*" on an empty archive succeeds with nothing extracted, while a named file fails.
    EXPECT_FALSE(ArchiveExtract(archive, "menu.xml", tmp.filePath("d2")));
}

TEST_F(ArchiveTest, EntriesLeavingTheDestinationAreRefused)
{
    // "../" through a renamed entry, an absolute path, and a symbolic link to outside.
    const QString up = makeArchive("up.7z", {"menu.xml"});
    // rn renames the entry to climb two levels; from inner/dest that would land directly in the
    // temporary folder, checked below.
    ASSERT_EQ(sevenZip({"rn", up, "menu.xml", "../../escaped.xml"}, work), 0);
    const QString abs = tmp.filePath("abs.7z");
    // -spf stores the file under its full absolute path.
    ASSERT_EQ(sevenZip({"a", "-spf", abs, work + "/noext"}, work), 0);
    ASSERT_TRUE(QFile::link("/etc", work + "/link"));
    const QString link = tmp.filePath("link.7z");
    // -snl stores the link itself rather than the folder it points to.
    ASSERT_EQ(sevenZip({"a", "-snl", link, "link", "menu.xml"}, work), 0);

    // Each archive is refused with both selections, and the destination is never created.
    for (const QString &archive : {up, abs, link}) {
        const QString dest = tmp.filePath("inner/dest");
        EXPECT_FALSE(ArchiveExtract(archive, "", dest)) << archive.toStdString();
        EXPECT_FALSE(ArchiveExtract(archive, "*.*", dest)) << archive.toStdString();
        EXPECT_FALSE(QFileInfo::exists(dest));
    }
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath("escaped.xml")));
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath("inner/escaped.xml")));
}

// Unpacking into a staging folder leaves out the test pass only: data damaged inside the packed
// stream still fails (7-Zip checks it while it unpacks), and what the listing refuses stays
// refused.
TEST_F(ArchiveTest, StagingExtractionRefusesWhatTheCheckedOneRefuses)
{
    // A varied text, so the packed stream stays longer than 200 bytes and bytes 40–47 fall inside
    // it.
    QByteArray noise;
    for (int i = 0; i < 600; ++i)
        noise += QByteArray::number(i * 7919 % 10007) + ' ';
    EXPECT_TRUE(kxtest::writeFile(work + "/noise.txt", noise));
    const QString good = makeArchive("staged.7z", {"noise.txt"});
    QByteArray bytes = kxtest::readFile(good);
    ASSERT_GT(bytes.size(), 200);
    for (qsizetype i = 40; i < 48; ++i)
        bytes[i] = char(~bytes[i]);
    const QString damaged = tmp.filePath("damaged.7z");
    EXPECT_TRUE(kxtest::writeFile(damaged, bytes));
    ASSERT_EQ(sevenZip({"l", damaged}, work), 0) << "the damage must leave the listing readable";

    const QString up = makeArchive("up-staged.7z", {"menu.xml"});
    ASSERT_EQ(sevenZip({"rn", up, "menu.xml", "../escaped.xml"}, work), 0);
    const QString locked = tmp.filePath("locked-staged.7z");
    // -psecret encrypts the data only, so the names can still be listed.
    ASSERT_EQ(sevenZip({"a", "-psecret", locked, "menu.xml"}, work), 0);

    const struct
    {
        QString archive;
        bool unpacks;
    } cases[] = {{good, true}, {damaged, false}, {up, false}, {locked, false}};
    int k = 0;
    for (const auto &c : cases) {
        const QString dest = tmp.filePath(QStringLiteral("stage/%1").arg(k++));
        EXPECT_EQ(ArchiveExtractToStaging(c.archive, "", dest), c.unpacks)
            << c.archive.toStdString();
        EXPECT_EQ(ArchiveExtract(c.archive, "", dest + "-checked"), c.unpacks)
            << c.archive.toStdString();
    }
    // The staged copy of the good archive holds the source bytes exactly.
    EXPECT_EQ(kxtest::readFile(tmp.filePath("stage/0/noise.txt")), noise);
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath("stage/escaped.xml")));
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath("escaped.xml")));
}

TEST_F(ArchiveTest, PasswordArchiveFailsWithoutWaiting)
{
    const QString archive = tmp.filePath("locked.7z");
    // -mhe=on also encrypts the names, so even the listing needs the password; extraction must
    // fail instead of waiting for one.
    ASSERT_EQ(sevenZip({"a", "-psecret", "-mhe=on", archive, "menu.xml"}, work), 0);
    EXPECT_FALSE(ArchiveExtract(archive, "*.*", tmp.filePath("d")));
    const QString open = tmp.filePath("locked-names.7z");
    // Without -mhe the names are listed but the data stays locked.
    ASSERT_EQ(sevenZip({"a", "-psecret", open, "menu.xml"}, work), 0);
    EXPECT_FALSE(ArchiveExtract(open, "menu.xml", tmp.filePath("d")));
}

TEST_F(ArchiveTest, PathsThatLookLikeSwitches)
{
    // Run from work, then from tmp, so "-dash.7z" and "-out" are relative names that begin with a
    // dash.
    QDir::setCurrent(work);
    const QString archive = makeArchive("-dash.7z", {"menu.xml"});
    QDir::setCurrent(tmp.path());
    // Both names must reach 7-Zip as paths, not switches, with the output created as the folder
    // "-out".
    EXPECT_TRUE(ArchiveExtract("-dash.7z", "menu.xml", "-out"));
    EXPECT_TRUE(QFileInfo::exists(tmp.filePath("-out/menu.xml")));
    // Restored so TearDown finds the current folder unchanged.
    QDir::setCurrent(cwd);
}

TEST_F(ArchiveTest, SeveralPlainNamesAreEachChecked)
{
    const QString archive = makeArchive("n.7z", {"menu.xml", "Catalogo.ini"});
    // Blank-separated plain names are each required; one missing name fails the whole extraction.
    EXPECT_TRUE(ArchiveExtract(archive, "menu.xml Catalogo.ini", tmp.filePath("a")));
    EXPECT_FALSE(ArchiveExtract(archive, "menu.xml absent.jpg", tmp.filePath("b")));
}
