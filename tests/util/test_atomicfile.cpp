// The one writer of files that replace others: complete or not at all, modes from the umask.
#include "TestFiles.h"
#include "util/AtomicFile.h"
#include "util/MUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace MUtil;
using namespace Qt::StringLiterals;

namespace {

mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Sets the process umask for one scope.
struct Umask
{
    explicit Umask(mode_t m) : saved(::umask(m)) {}
    ~Umask() { ::umask(saved); }
    mode_t saved;
};

QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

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
        const Umask mask(c.umask);
        const QString path = dir.filePath(u"file"_s);
        // New and replacing alike.
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(WriteFileAtomically(path, "content", c.kind));
            EXPECT_EQ(modeOf(path), c.expected) << std::oct << c.umask << " round " << round;
        }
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
    f.cancel();
    EXPECT_FALSE(f.commit());
    EXPECT_EQ(kxtest::readFile(path), QByteArray("old"));

    ASSERT_TRUE(WriteFileAtomically(path, "x"));
    EXPECT_EQ(kxtest::readFile(path),
              QByteArray("x")); // shorter than before: nothing of "old" left
    EXPECT_EQ(entries(dir.path()), QStringList{u"list.xml"_s});
}

TEST(AtomicFile, FailuresLeaveNothingBehind)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_FALSE(WriteFileAtomically(dir.filePath(u"missing/x.txt"_s), "x"));
    EXPECT_FALSE(WriteFileAtomically(QString(), "x"));
    EXPECT_FALSE(CopyFileAtomically(dir.filePath(u"absent"_s), dir.filePath(u"copy"_s)));
    // A folder in the way of the rename: refused, the temporary removed.
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"taken"_s));
    ASSERT_TRUE(WriteFileAtomically(dir.filePath(u"taken/inner"_s), "x"));
    EXPECT_FALSE(WriteFileAtomically(dir.filePath(u"taken"_s), "x"));
    EXPECT_EQ(entries(dir.path()), QStringList());
}
