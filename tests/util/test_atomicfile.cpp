// The one writer of files that replace others: complete or not at all, modes from the umask.
#include "TestFiles.h"
#include "util/AtomicFile.h"
#include "util/Leftovers.h"
#include "util/MUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace MUtil;
using namespace Qt::StringLiterals;

namespace {

// Only the permission bits are kept, because the 07777 mask drops the file-type bits, so a regular
// file's 0100644 compares as 0644. A failed stat gives 0, which no expected mode equals, so a
// missing file fails the check instead of passing.
mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Sets the process umask for one scope.
struct Umask
{
    // umask() returns the previous mask. It is kept so the destructor can put it back, which stops
    // one case's mask from reaching later cases or tests.
    explicit Umask(mode_t m) : saved(::umask(m)) {}
    ~Umask() { ::umask(saved); }
    mode_t saved;
};

// Lists regular files, dot-files included, sorted by name, so a left-behind hidden temporary shows
// up in the comparison. Directories are not listed.
QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// The expected mode is 0666 for Plain or 0777 for Executable, with the umask bits cleared. For
// example, 0666 & ~022 = 0644, 0777 & ~022 = 0755, 0666 & ~002 = 0664 and 0777 & ~077 = 0700.
TEST(AtomicFile, ModesFollowTheUmask)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct
    {
        mode_t umask;
        AtomicFile::Kind kind;
        mode_t expected;
    } cases[] = {
        {022, AtomicFile::Plain, 0644},
        {022, AtomicFile::Executable, 0755},
        {002, AtomicFile::Plain, 0664},
        {077, AtomicFile::Executable, 0700},
    };
    for (const auto &c : cases) {
        // Declared inside the loop so each case sets its own mask, and the previous one is
        // restored before the next case starts.
        const Umask mask(c.umask);
        const QString path = dir.filePath(u"file"_s);
        // New and replacing alike.
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(WriteFileAtomically(path, "content", c.kind));
            EXPECT_EQ(modeOf(path), c.expected) << std::oct << c.umask << " round " << round;
        }
        // Removing the file makes the next case's round 0 a real creation rather than a second
        // replacement.
        QFile::remove(path);
    }
}

TEST(AtomicFile, CallersWriteWithTheUmask)
{
    const Umask mask(022);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(WriteTextFile(dir.filePath(u"page.htm"_s), u"<p>x</p>"_s));
    EXPECT_EQ(modeOf(dir.filePath(u"page.htm"_s)), 0644u);
    WriteIniValue(u"s"_s, u"k"_s, u"v"_s, dir.filePath(u"a.ini"_s));
    EXPECT_EQ(modeOf(dir.filePath(u"a.ini"_s)), 0644u);
    // A setup program copied from a private download still becomes readable by everyone.
    const QString download = dir.filePath(u"setup.bin"_s);
    ASSERT_TRUE(WriteFileAtomically(download, "program"));
    // The source is now 0600. The copy must still come out 0755, so its mode follows the kind and
    // the umask, not the source file.
    ASSERT_TRUE(QFile::setPermissions(download, QFile::ReadOwner | QFile::WriteOwner));
    ASSERT_TRUE(
        CopyFileAtomically(download, dir.filePath(u"Setup_X.exe"_s), AtomicFile::Executable));
    EXPECT_EQ(modeOf(dir.filePath(u"Setup_X.exe"_s)), 0755u);
    EXPECT_EQ(kxtest::readFile(dir.filePath(u"Setup_X.exe"_s)), QByteArray("program"));
}

TEST(AtomicFile, TheOldCopyStaysUntilTheNewOneIsComplete)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(u"list.xml"_s);
    ASSERT_TRUE(WriteFileAtomically(path, "old"));
    {
        // Between open and commit the target still reads "old". Once the destructor runs without a
        // commit, the directory listing shows only list.xml, so the temporary has gone too.
        AtomicFile f(path);
        ASSERT_TRUE(f.open());
        ASSERT_TRUE(f.write("new, but cut"));
        EXPECT_EQ(kxtest::readFile(path), QByteArray("old"));
        // Destroyed without a commit: abandoned.
    }
    EXPECT_EQ(kxtest::readFile(path), QByteArray("old"));
    EXPECT_EQ(entries(dir.path()), QStringList{u"list.xml"_s});

    AtomicFile f(path);
    ASSERT_TRUE(f.open());
    ASSERT_TRUE(f.write("new"));
    // After cancel, commit reports failure and the target keeps its old content.
    f.cancel();
    EXPECT_FALSE(f.commit());
    EXPECT_EQ(kxtest::readFile(path), QByteArray("old"));

    // A shorter replacement must leave no tail of the longer old content, and no extra file in the
    // folder.
    ASSERT_TRUE(WriteFileAtomically(path, "x"));
    EXPECT_EQ(kxtest::readFile(path),
              QByteArray("x")); // shorter than before: nothing of "old" left
    EXPECT_EQ(entries(dir.path()), QStringList{u"list.xml"_s});
}

TEST(AtomicFile, FailuresLeaveNothingBehind)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The three cases are a missing parent folder, an empty path and an absent copy source. Each
    // must fail.
    EXPECT_FALSE(WriteFileAtomically(dir.filePath(u"missing/x.txt"_s), "x"));
    EXPECT_FALSE(WriteFileAtomically(QString(), "x"));
    EXPECT_FALSE(CopyFileAtomically(dir.filePath(u"absent"_s), dir.filePath(u"copy"_s)));
    // A folder in the way of the rename: refused, the temporary removed.
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"taken"_s));
    ASSERT_TRUE(WriteFileAtomically(dir.filePath(u"taken/inner"_s), "x"));
    // Renaming onto a non-empty directory fails. The empty file listing then shows that the
    // temporary created beside "taken" was removed; entries() does not list the folder itself.
    EXPECT_FALSE(WriteFileAtomically(dir.filePath(u"taken"_s), "x"));
    EXPECT_EQ(entries(dir.path()), QStringList());
}

// From the cases: a ".part-" tail needs a name before it and a non-empty run of lowercase letters
// and digits ("ABC" fails, "zz1" passes later). ".kx-extract-" and ".setup-" pass with six
// trailing characters but not with five or seven. The leading dot is required.
TEST(Leftovers, NamesOfOurWorkInProgress)
{
    const struct
    {
        const char *name;
        bool ours;
    } cases[] = {
        {".EXP-01.jpg.part-1a2b3c", true},
        {".menu.xml.part-0", true},
        {".kx-extract-Ab12Cd", true},
        {".setup-Zz9Yy8", true},
        {"EXP-01.jpg", false},
        {".part-1a2b", false},
        {".EXP-01.jpg.part-", false},
        {".EXP-01.jpg.part-ABC", false},
        {".kx-extract-Ab12C", false},
        {".setup-Zz9Yy8x", false},
        {".setup.lock", false},
        {".old-Ab12Cd", false},
        {"setup-Zz9Yy8", false},
        {".bashrc", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsLeftoverName(QString::fromLatin1(c.name)), c.ours) << c.name;
}

// A killed run's temporaries and staging folders go; what a live writer, a live staging folder or
// another process holds stays, and so do the user's files and anything reached through a link.
TEST(Leftovers, OnlyWhatNoProcessHoldsIsRemoved)
{
    QTemporaryDir dir, outside;
    ASSERT_TRUE(dir.isValid() && outside.isValid());
    const QString d = dir.path();
    ASSERT_TRUE(kxtest::writeFile(d + u"/EXP-01.jpg"_s, "picture"));
    ASSERT_TRUE(kxtest::writeFile(d + u"/.EXP-01.jpg.part-zz1"_s, "cut"));
    ASSERT_TRUE(QDir().mkpath(d + u"/.kx-extract-Ab12Cd/sub"_s));
    ASSERT_TRUE(kxtest::writeFile(d + u"/.kx-extract-Ab12Cd/sub/a.jpg"_s, "half"));
    ASSERT_TRUE(QDir().mkpath(d + u"/.setup-Zz9Yy8"_s));
    ASSERT_TRUE(kxtest::writeFile(outside.filePath(u"keep.txt"_s), "not ours"));
    // The link's name looks like a leftover, but its target lies outside the folder and must
    // survive the sweep.
    ASSERT_TRUE(QFile::link(outside.filePath(u"keep.txt"_s), d + u"/.keep.txt.part-abc"_s));

    AtomicFile writing(d + u"/EXP-02.jpg"_s);
    ASSERT_TRUE(writing.open() && writing.write("new"));
    // Its name fits the ".setup-" pattern, so only the fact that it is held keeps it from being
    // swept.
    HeldFolder staging(d + u"/.setup-XXXXXX"_s);
    ASSERT_TRUE(staging.isValid());

    // Another process holds one, as a second viewer busy writing it would.
    const QString heldElsewhere = d + u"/.EXP-03.jpg.part-q7"_s;
    ASSERT_TRUE(kxtest::writeFile(heldElsewhere, "busy"));
    QProcess holder;
    // flock -x takes an exclusive lock on the file and then runs the shell command. "echo held"
    // reports that the lock is taken, and cat keeps the process, and so the lock, alive until its
    // input closes.
    holder.start(u"flock"_s, {u"-x"_s, heldElsewhere, u"-c"_s, u"echo held; cat"_s});
    ASSERT_TRUE(holder.waitForStarted());
    // Waiting for "held" makes sure the lock exists before the sweep; otherwise the sweep could
    // race flock and delete the file.
    while (!holder.readAllStandardOutput().contains("held"))
        ASSERT_TRUE(holder.waitForReadyRead(30000));

    // Three are removed: the .part-zz1 temporary, the .kx-extract folder with its contents, and
    // the unheld .setup folder. The user file, the live writer's temporary, the held staging
    // folder, the locked file and the link all stay.
    EXPECT_EQ(RemoveLeftovers(d), 3);
    const QStringList left =
        QDir(d).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    EXPECT_TRUE(left.contains(u"EXP-01.jpg"_s));
    EXPECT_TRUE(left.contains(u".EXP-03.jpg.part-q7"_s));
    EXPECT_TRUE(left.contains(u".keep.txt.part-abc"_s));
    EXPECT_TRUE(left.contains(QFileInfo(staging.path()).fileName()));
    EXPECT_FALSE(left.contains(u".EXP-01.jpg.part-zz1"_s));
    EXPECT_FALSE(left.contains(u".kx-extract-Ab12Cd"_s));
    EXPECT_FALSE(left.contains(u".setup-Zz9Yy8"_s));
    EXPECT_EQ(kxtest::readFileOrMissing(outside.filePath(u"keep.txt"_s)), "not ours");
    // Committing after the sweep proves the live writer's temporary was left alone.
    EXPECT_TRUE(writing.commit()) << qPrintable(writing.errorString());
    EXPECT_EQ(kxtest::readFileOrMissing(d + u"/EXP-02.jpg"_s), "new");

    // Once its holder is gone it is a leftover like the others.
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(30000));
    // Only the formerly locked .EXP-03 file is left to remove now.
    EXPECT_EQ(RemoveLeftovers(d), 1);
    EXPECT_FALSE(QFileInfo::exists(heldElsewhere));
}
