// quarvel's setup mode, run as a program as the setup medium starts it: a setup folder copied
// from other media (upper-case archive name, hidden "._" files, read-only), and an archive that
// fails half-way over an installed catalogue.
#include "TestFiles.h"
#include "TestSupport.h"
#include "util/DesktopEntry.h"
#include "util/MUtil.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

#include <sys/stat.h>

using namespace kxtest;
using namespace Qt::StringLiterals;

namespace {

const QString kMedia = kxtest::sourceDir() + QStringLiteral("/tests/offline/setup_media");
const QString kBroken = kxtest::sourceDir() + QStringLiteral("/tests/offline/setup_broken/Demo.7z");

// A user of their own: data, settings and desktop in a temporary folder, for child processes.
struct SetupUser
{
    QTemporaryDir dir;
    SetupUser()
    {
        for (const char *sub : {"data", "config", "cache", "home/Desktop"})
            QDir().mkpath(dir.path() + u'/' + QString::fromLatin1(sub));
    }
    QString quarvelFolder() const { return dir.path() + u"/data/Quarvel"_s; }
    QString desktop() const { return dir.path() + u"/home/Desktop"_s; }

    struct Run
    {
        int exitCode = -1;
        QString out, errors;
        QStringList messages; // the texts of the message boxes shown
        QString value(const QString &key) const
        {
            for (const QString &l : out.split(u'\n'))
                if (l.startsWith(key + u'=')) return l.mid(key.size() + 1);
            return u"<none>"_s;
        }
    };
    // Runs `program` (quarvel unless given) as this user, with the message boxes answered.
    Run start(const QStringList &args, QString program = {}) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_DATA_HOME"_s, dir.path() + u"/data"_s);
        env.insert(u"XDG_CONFIG_HOME"_s, dir.path() + u"/config"_s);
        env.insert(u"XDG_CACHE_HOME"_s, dir.path() + u"/cache"_s);
        env.insert(u"HOME"_s, dir.path() + u"/home"_s);
        env.insert(u"XDG_DESKTOP_DIR"_s, desktop());
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        env.insert(u"KX_QUARVEL_SELFTEST"_s, u"1"_s);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program.isEmpty() ? programPath(u"quarvel"_s) : program, args);
        Run r;
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            r.messages << u"<no end>"_s;
            return r;
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.errors = QString::fromLocal8Bit(p.readAllStandardError());
        for (const QString &l : r.out.split(u'\n'))
            if (l.startsWith(u"message="_s)) r.messages << l;
        return r;
    }
    // Runs quarvel; gives the texts of the message boxes it showed.
    QStringList run(const QStringList &args) const { return start(args).messages; }
    QString stored(const QString &section, const QString &key) const
    {
        QSettings s(dir.path() + u"/config/xRicambi.ini"_s, QSettings::IniFormat);
        return s.value(section + u'/' + key, u"<none>"_s).toString();
    }
    // Every entry under the Quarvel folder, hidden ones too, with the content of each file.
    std::map<QString, QByteArray> snapshot() const
    {
        std::map<QString, QByteArray> all;
        const QDir root(quarvelFolder());
        QDirIterator it(quarvelFolder(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            all[root.relativeFilePath(path)] = f.open(QIODevice::ReadOnly) ? f.readAll() : "<dir>";
        }
        return all;
    }
};

// A copy of the corpus setup folder, read-only like a CD.
QString copyMedia(const QTemporaryDir &into, bool readOnly)
{
    const QString folder = into.path() + u"/MEDIA"_s;
    QDir().mkpath(folder);
    for (const QString &name : QDir(kMedia).entryList(QDir::Files | QDir::Hidden)) {
        QFile::copy(kMedia + u'/' + name, folder + u'/' + name);
        if (readOnly) QFile(folder + u'/' + name).setPermissions(QFileDevice::ReadOwner);
    }
    if (readOnly) QFile(folder).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    return folder;
}

} // namespace

TEST(SetupMode, UpperCaseArchiveFromReadOnlyMediaKeepsTheCataloguesOwnName)
{
    QTemporaryDir media;
    const QString folder = copyMedia(media, true);
    SetupUser user;
    EXPECT_EQ(user.run({u"/SETUP"_s, u'/' + folder}), QStringList());

    // Installed under the name its INI file gives, never a second near-empty "DEMO.ini".
    const QString installed = user.quarvelFolder() + u"/Demo"_s;
    EXPECT_EQ(QDir(user.quarvelFolder())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u"Demo"_s});
    EXPECT_EQ(QDir(installed).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{u"Demo.ini"_s, u"menu.xml"_s}));
    const QByteArray ini = kxtest::readFileOrMissing(installed + u"/Demo.ini"_s);
    EXPECT_TRUE(ini.contains("help1=manuale.pdf")) << ini.constData();
    EXPECT_EQ(user.stored(u"elenco"_s, u"1"_s), u"Demo"_s);
    EXPECT_EQ(user.stored(u"elenco"_s, u"attivo"_s), u"Demo"_s);
    EXPECT_EQ(user.stored(u"Demo"_s, u"Percorso"_s), installed);
    EXPECT_EQ(user.stored(u"Demo"_s, u"Listino"_s), u"3"_s);
    EXPECT_EQ(user.stored(u"Demo"_s, u"Lingua"_s), u"2"_s);
    // Its title in its own language names the launcher.
    EXPECT_TRUE(QFile::exists(user.dir.path() + u"/home/Desktop/Demo Parts.desktop"_s));
    QFile(folder).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                 QFileDevice::ExeOwner);
}

TEST(SetupMode, ArchiveThatFailsHalfWayLeavesTheInstalledCatalogueAsItWas)
{
    SetupUser user;
    QTemporaryDir media;
    ASSERT_TRUE(user.run({u"/SETUP"_s, u'/' + copyMedia(media, false)}).isEmpty());
    // A file of the user's own since then, which a good setup keeps and a failed one too.
    const QString installed = user.quarvelFolder() + u"/Demo"_s;
    QFile own(installed + u"/manuale.pdf"_s);
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write("%PDF-1.4\n");
    own.close();
    const auto before = user.snapshot();
    const QString settingsBefore =
        QString::fromUtf8(kxtest::readFileOrMissing(user.dir.path() + u"/config/xRicambi.ini"_s));

    const QByteArray good = kxtest::readFileOrMissing(kMedia + u"/DEMO.7Z"_s);
    const struct
    {
        const char *what;
        QByteArray archive;
    } cases[] = {
        {"truncated", good.left(good.size() * 2 / 3)},
        {"corrupt entry",
         QByteArray(good).replace(good.size() / 2, 8, "\xff\xff\xff\xff\xff\xff\xff\xff")},
        {"not an archive", QByteArray("<html>not found</html>")},
        // Sound to 7-Zip's test; its third entry cannot be written (a name of 300 bytes), after
        // a new INI file and a new menu.xml.
        {"entry that cannot be written", kxtest::readFileOrMissing(kBroken)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir bad;
        QFile f(bad.path() + u"/Demo.7z"_s);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.archive);
        f.close();
        const QStringList shown = user.run({u"/SETUP"_s, u'/' + bad.path()});
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].contains(u"Error during application data extraction."_s));
        EXPECT_EQ(user.snapshot(), before); // no staging folder left, no file changed
        EXPECT_EQ(QString::fromUtf8(
                      kxtest::readFileOrMissing(user.dir.path() + u"/config/xRicambi.ini"_s)),
                  settingsBefore);
    }

    // A good archive again replaces the catalogue and keeps the user's own file.
    EXPECT_TRUE(user.run({u"/SETUP"_s, u'/' + kMedia}).isEmpty());
    EXPECT_EQ(kxtest::readFileOrMissing(installed + u"/manuale.pdf"_s), QByteArray("%PDF-1.4\n"));
    EXPECT_EQ(QDir(user.quarvelFolder())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u"Demo"_s});
}

TEST(SetupMode, SetupCutBetweenItsRenamesIsPutRightByTheNextRun)
{
    SetupUser user;
    QTemporaryDir media;
    ASSERT_TRUE(user.run({u"/SETUP"_s, u'/' + copyMedia(media, false)}).isEmpty());
    const auto before = user.snapshot();
    const QString base = user.quarvelFolder();
    QTemporaryDir bad;
    ASSERT_TRUE(kxtest::writeFile(bad.path() + u"/Demo.7z"_s, "<html>not found</html>"));

    // Cut after the installed catalogue was moved aside, before the new one took its place;
    // the staging folder of that run is still there too.
    ASSERT_TRUE(QDir().mkpath(base + u"/.old-Ab12Cd"_s));
    ASSERT_TRUE(QDir().rename(base + u"/Demo"_s, base + u"/.old-Ab12Cd/Demo"_s));
    ASSERT_TRUE(kxtest::writeFile(base + u"/.setup-Ef34Gh/menu.xml"_s, "<half"));
    EXPECT_EQ(user.run({u"/SETUP"_s, u'/' + bad.path()}).size(), 1);
    EXPECT_EQ(user.snapshot(), before);

    // Cut after the swap, while the old copy was being removed: the new one stays.
    ASSERT_TRUE(kxtest::writeFile(base + u"/.old-Ij56Kl/Demo/Demo.ini"_s, "[old]\n"));
    EXPECT_EQ(user.run({u"/SETUP"_s, u'/' + bad.path()}).size(), 1);
    EXPECT_EQ(user.snapshot(), before);
}

// A start while a setup runs in another process leaves that setup's folders alone; once it has
// ended (or died), they are cleared up.
TEST(SetupMode, AStartDuringASetupLeavesItsFoldersAlone)
{
    SetupUser user;
    QTemporaryDir media;
    ASSERT_TRUE(user.run({u"/SETUP"_s, u'/' + copyMedia(media, false)}).isEmpty());
    const QString base = user.quarvelFolder();
    ASSERT_TRUE(kxtest::writeFile(base + u"/.setup-Live01/menu.xml"_s, "<being extracted"));
    {
        QLockFile running(base + u"/.setup.lock"_s);
        ASSERT_TRUE(running.tryLock(0));
        user.run({});
        EXPECT_TRUE(QFileInfo::exists(base + u"/.setup-Live01/menu.xml"_s));
    }
    user.run({});
    EXPECT_FALSE(QFileInfo::exists(base + u"/.setup-Live01"_s));
    EXPECT_FALSE(QFileInfo::exists(base + u"/.setup.lock"_s));
}

// Every way the setup mode can fail says what happened, on standard error and in a message box,
// and ends with 1; a folder or archive it cannot use leaves nothing installed.
TEST(SetupMode, EveryFailureIsReportedAndEndsNonZero)
{
    QTemporaryDir media;
    const QString empty = media.path() + u"/empty"_s;
    const QString pictures = media.path() + u"/pictures"_s;
    ASSERT_TRUE(QDir().mkpath(empty));
    ASSERT_TRUE(QDir().mkpath(pictures));
    ASSERT_TRUE(QFile::copy(kMedia + u"/DEMO.7Z"_s, pictures + u"/a-wmf.7z"_s));
    ASSERT_TRUE(QFile::copy(kMedia + u"/DEMO.7Z"_s, pictures + u"/b.7z"_s));
    ASSERT_TRUE(kxtest::writeFile(media.path() + u"/readme.txt"_s, "hello"));
    const struct
    {
        QString folder, said;
    } cases[] = {
        {u"/nonexistent/setup"_s, u"Setup folder not found: /nonexistent/setup"_s},
        {empty, u"No catalogue archive (*.7z) in "_s + empty},
        {pictures, u"No catalogue archive (*.7z) in "_s + pictures},
        {media.path() + u"/readme.txt"_s, u"is neither a setup folder nor a catalogue archive"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(qPrintable(c.folder));
        SetupUser user;
        const auto r = user.start({u"/SETUP"_s, c.folder});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.errors.contains(c.said)) << qPrintable(r.errors);
        ASSERT_EQ(r.messages.size(), 1);
        EXPECT_TRUE(r.messages[0].contains(c.said)) << qPrintable(r.messages[0]);
        EXPECT_TRUE(user.snapshot().empty());
        EXPECT_EQ(user.stored(u"elenco"_s, u"attivo"_s), u"<none>"_s);
    }

    // A desktop that cannot take a launcher: the catalogue is installed, and the user told that
    // it has no launcher.
    SetupUser user;
    ASSERT_TRUE(QDir(user.desktop()).removeRecursively());
    ASSERT_TRUE(kxtest::writeFile(user.desktop(), "not a folder"));
    const auto r = user.start({u"/SETUP"_s, u'/' + kMedia});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.errors.contains(u"The desktop launcher could not be written"_s))
        << qPrintable(r.errors);
    EXPECT_EQ(user.stored(u"elenco"_s, u"attivo"_s), u"Demo"_s);
}

// The archive named instead of its folder installs as the folder would; help and version say
// what they are asked; a command line that is not understood is answered with the reason.
TEST(SetupMode, CommandLineAnswers)
{
    SetupUser user;
    const auto archive = user.start({u"/SETUP"_s, kMedia + u"/DEMO.7Z"_s});
    EXPECT_EQ(archive.exitCode, 0) << qPrintable(archive.errors);
    EXPECT_TRUE(archive.messages.isEmpty()) << qPrintable(archive.messages.join(u'\n'));
    EXPECT_EQ(user.stored(u"elenco"_s, u"attivo"_s), u"Demo"_s);
    EXPECT_TRUE(QFile::exists(user.quarvelFolder() + u"/Demo/Demo.ini"_s));

    const auto help = user.start({u"-h"_s});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains(u"--catalogue NAME"_s)) << qPrintable(help.out);
    EXPECT_TRUE(help.out.contains(u"/SETUP /FOLDER"_s));
    EXPECT_EQ(user.start({u"--help"_s}).out, help.out);
    const auto version = user.start({u"--version"_s});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(
        QRegularExpression(u"^quarvel \\d+\\.\\d+\\.\\d+\\n$"_s).match(version.out).hasMatch())
        << qPrintable(version.out);

    const struct
    {
        QStringList args;
        QString said;
    } refused[] = {
        {{u"--bogus"_s}, u"unknown option: --bogus"_s},
        {{u"/SETUP"_s}, u"/SETUP needs the setup folder"_s},
        {{u"install"_s}, u"unknown command line: install"_s},
    };
    for (const auto &c : refused) {
        const auto r = user.start(c.args);
        EXPECT_EQ(r.exitCode, 2) << qPrintable(c.args.join(u' '));
        EXPECT_TRUE(r.errors.contains(c.said)) << qPrintable(r.errors);
        EXPECT_TRUE(r.errors.contains(u"usage: quarvel"_s)) << qPrintable(r.errors);
    }
    // A launcher's catalogue that is gone is named, never a silent end.
    const auto gone = user.start({u"--catalogue"_s, u"Gone"_s});
    EXPECT_EQ(gone.exitCode, 1);
    EXPECT_TRUE(gone.errors.contains(u"The catalogue \"Gone\" is not installed."_s))
        << qPrintable(gone.errors);
}

// What the setup mode installs has the modes the user's umask gives new folders and files,
// whatever the staging folder (0700) or the archive's entries (a read-only INI file) had.
TEST(SetupMode, InstalledFilesFollowTheUmask)
{
    for (const mode_t mask : {mode_t(002), mode_t(027)}) {
        SCOPED_TRACE(mask);
        const mode_t before = ::umask(mask);
        SetupUser user;
        const auto r = user.start({u"/SETUP"_s, u'/' + kMedia});
        ::umask(before);
        ASSERT_EQ(r.exitCode, 0) << qPrintable(r.errors);
        const auto modeOf = [](const QString &path) {
            struct stat st = {};
            return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777
                                                                         : mode_t(0);
        };
        const QString installed = user.quarvelFolder() + u"/Demo"_s;
        EXPECT_EQ(modeOf(installed), 0777 & ~mask);
        for (const QString &f : {u"Demo.ini"_s, u"menu.xml"_s})
            EXPECT_EQ(modeOf(installed + u'/' + f), 0666 & ~mask) << qPrintable(f);
    }
}

// Two catalogues that share their title ("Ricambi", the default) installed by one user: each gets
// a launcher of its own, and each launcher's command line opens its own catalogue in a window
// whose caption names it.
TEST(SetupMode, TwoCataloguesTwoLaunchersEachOpensItsOwn)
{
    SetupUser user;
    QTemporaryDir media;
    const QStringList names{u"Trattori"_s, u"Motori"_s};
    for (const QString &name : names) {
        const QString folder = media.path() + u'/' + name;
        ASSERT_TRUE(
            kxtest::writeFile(folder + u"/source/"_s + name + u".ini"_s,
                              "[infogen]\nlingua=1\n[lingua1]\nTitolo Programma=Ricambi\n"));
        ASSERT_TRUE(kxtest::writeFile(folder + u"/source/menu.xml"_s,
                                      "<?xml version=\"1.0\"?>\n<menu/>\n"));
        ASSERT_TRUE(MUtil::ArchiveWrite(folder + u'/' + name + u".7z"_s, folder + u"/source"_s));
        const auto r = user.start({u"/SETUP"_s, folder});
        ASSERT_EQ(r.exitCode, 0) << qPrintable(r.errors);
    }
    const QStringList launchers =
        QDir(user.desktop()).entryList({u"*.desktop"_s}, QDir::Files, QDir::Name);
    ASSERT_EQ(launchers.size(), 2) << qPrintable(launchers.join(u' '));
    QStringList opened;
    for (const QString &launcher : launchers) {
        SCOPED_TRACE(qPrintable(launcher));
        const QString text =
            QString::fromUtf8(kxtest::readFileOrMissing(user.desktop() + u'/' + launcher));
        QStringList command = MUtil::DesktopExecSplit(MUtil::DesktopEntryValue(text, u"Exec"_s));
        ASSERT_FALSE(command.isEmpty()) << qPrintable(text);
        const QString program = command.takeFirst();
        const auto run = user.start(command, program);
        EXPECT_EQ(run.exitCode, 0) << qPrintable(run.errors);
        const QString name = run.value(u"progname"_s);
        EXPECT_EQ(run.value(u"caption"_s), u"Ricambi ("_s + name + u')');
        // The launcher's own name tells the two apart on the desktop.
        EXPECT_EQ(MUtil::DesktopEntryValue(text, u"Name"_s), launcher.chopped(8));
        opened << name;
    }
    ASSERT_EQ(opened.size(), 2);
    // A plain start opens the catalogue used last.
    EXPECT_EQ(user.start({}).value(u"progname"_s), opened.last());
    opened.sort();
    EXPECT_EQ(opened, (QStringList{u"Motori"_s, u"Trattori"_s}));
}
