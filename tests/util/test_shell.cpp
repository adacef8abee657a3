// Desktop services: launchers, the desktop folder and the program that opens a document.
#include "TestFiles.h"
#include "util/DesktopEntry.h"
#include "util/MUtil.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace MUtil;

namespace {

// Every XDG location of this test points into one throw-away folder, before Qt reads them.
QTemporaryDir &home()
{
    // A function-local static: the folder is made on the first call and removed when the program
    // ends.
    static QTemporaryDir dir;
    return dir;
}
// Runs during static initialisation, before any test body, so both the launcher search and the
// MIME lookup see only this folder's contents.
const bool gEnvironment = [] {
    qputenv("HOME", home().path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home().path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home().path() + "/data").toUtf8());
    qputenv("XDG_DATA_DIRS", (home().path() + "/system").toUtf8());
    qputenv("XDG_CONFIG_DIRS", (home().path() + "/sysconfig").toUtf8());
    // The system's MIME database, but none of the system's programs.
    QDir().mkpath(home().path() + "/system");
    QFile::link("/usr/share/mime", home().path() + "/system/mime");
    // Clearing the session variables keeps the results from depending on the desktop the tests
    // happen to run under.
    qunsetenv("XDG_CURRENT_DESKTOP");
    qunsetenv("DESKTOP_SESSION");
    return true;
}();

} // namespace

TEST(DesktopEntry, ExecQuotingRoundTrips)
{
    // Each pair is an argument and its Exec form: the whole goes in double quotes, a quote,
    // dollar, backtick or backslash gets a backslash that is itself written twice, and a percent
    // sign is doubled.
    const std::pair<QString, QString> cases[] = {
        {"/usr/bin/quarvel", "\"/usr/bin/quarvel\""},
        {"/opt/My App/quarvel", "\"/opt/My App/quarvel\""},
        {"/a\"b", "\"/a\\\\\"b\""},
        {"/$HOME/`x`", "\"/\\\\$HOME/\\\\`x\\\\`\""},
        {"/back\\slash", "\"/back\\\\\\\\slash\""},
        {"/100%", "\"/100%%\""},
    };
    for (const auto &[arg, quoted] : cases) {
        EXPECT_EQ(DesktopExecQuote(arg), quoted) << arg.toStdString();
        // Splitting the quoted form must give back exactly one argument, the original.
        EXPECT_EQ(DesktopExecSplit(DesktopExecQuote(arg)), QStringList{arg}) << arg.toStdString();
    }
    // Field codes such as %U and %f are left out of the split, and an empty line splits to an
    // empty list.
    EXPECT_EQ(DesktopExecSplit("viewer --new %U"), (QStringList{"viewer", "--new"}));
    EXPECT_EQ(DesktopExecSplit("\"/opt/a b/run\" %f"), QStringList{"/opt/a b/run"});
    EXPECT_EQ(DesktopExecSplit(""), QStringList{});
}

TEST(DesktopEntry, LauncherNames)
{
    // Spaces, non-ASCII letters and dots are accepted as long as the whole name is not "." or
    // "..".
    for (const char *good : {"Catalogo", "Catalogo Demo 2024", "Città", ".hidden", "a..b"})
        EXPECT_TRUE(IsSafeLauncherName(good)) << good;
    // Rejected: empty or blank names, the two dot names, any slash or backslash, control
    // characters (NUL, newline, DEL) and a 250-character name.
    const QString bad[] = {"",
                           "  ",
                           ".",
                           "..",
                           "a/b",
                           "/abs",
                           "a\\b",
                           "x\ny",
                           QString("a") + QChar(0) + "b",
                           QString("a") + QChar(0x7F),
                           QString(250, u'n')};
    for (const QString &name : bad)
        EXPECT_FALSE(IsSafeLauncherName(name)) << name.toStdString();
}

TEST(Shell, DesktopFolderIsNamedNotMade)
{
    // The desktop folder is named under the test HOME without being created; an id it does not
    // handle, such as 5, gives an empty string.
    const QString desktop = GetSpecialFolderPath(CSIDL_DESKTOP);
    EXPECT_EQ(desktop, home().path() + "/Desktop");
    EXPECT_FALSE(QFileInfo::exists(desktop));
    EXPECT_EQ(GetSpecialFolderPath(5), "");
}

TEST(Shell, MakeShortcutWritesAndReplaces)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("Catalogo Demo.desktop");
    // The second call writes over the first under the same file name, so a single launcher remains
    // and its Exec holds the later program.
    EXPECT_TRUE(MakeShortcut("/opt/first/quarvel", "Catalogo Demo", dir.path()));
    EXPECT_TRUE(MakeShortcut("/opt/My Apps/quarvel", "Catalogo Demo", dir.path()));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"Catalogo Demo.desktop"});
    const QString text = QString::fromUtf8(kxtest::readFile(file));
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("\nType=Application\n"));
    EXPECT_TRUE(text.contains("\nName=Catalogo Demo\n"));
    EXPECT_EQ(DesktopExecSplit(DesktopEntryValue(text, "Exec")),
              QStringList{"/opt/My Apps/quarvel"});
    // The launcher is made executable for its owner.
    EXPECT_TRUE(QFile::permissions(file) & QFileDevice::ExeOwner);

    // A name that leaves the folder, a program path with a newline that could open another
    // section, and a missing folder all fail, and nothing is written inside or beside the folder.
    EXPECT_FALSE(MakeShortcut("/x", "../escape", dir.path()));
    EXPECT_FALSE(MakeShortcut("/x", "a/b", dir.path()));
    EXPECT_FALSE(MakeShortcut("/x\n[Other]", "ok", dir.path()));
    EXPECT_FALSE(MakeShortcut("/x", "ok", dir.filePath("missing")));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"Catalogo Demo.desktop"});
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(dir.path()).path() + "/escape.desktop"));
}

// Only a launcher this system wrote is replaced; another program's launcher of the same name
// stays as it was and the catalogue's gets the next free name.
TEST(Shell, MakeShortcutLeavesOtherProgramsLaunchers)
{
    QTemporaryDir dir;
    // Mail.desktop has no catalogue key and Mail (2).desktop names another catalogue, so neither
    // is this catalogue's; Mail (3).desktop is a dangling link that must not be written through.
    const QByteArray mail = "[Desktop Entry]\nType=Application\nName=Mail\nExec=mail-client\n";
    EXPECT_TRUE(kxtest::writeFile(dir.filePath("Mail.desktop"), mail));
    EXPECT_TRUE(
        kxtest::writeFile(dir.filePath("Mail (2).desktop"), mail + "X-Kestrix-Catalogue=Other\n"));
    ASSERT_TRUE(QFile::link(dir.filePath("elsewhere"), dir.filePath("Mail (3).desktop")));

    // The first call has to pass over names 1 to 3 and writes Mail (4); the second finds that file
    // again by its catalogue and rewrites it.
    EXPECT_TRUE(MakeShortcut("/opt/first/quarvel", "Mail", dir.path()));
    EXPECT_TRUE(MakeShortcut("/opt/second/quarvel", "Mail", dir.path())); // replaces its own
    EXPECT_EQ(kxtest::readFile(dir.filePath("Mail.desktop")), mail);
    EXPECT_EQ(kxtest::readFile(dir.filePath("Mail (2).desktop")),
              mail + "X-Kestrix-Catalogue=Other\n");
    EXPECT_TRUE(QFileInfo(dir.filePath("Mail (3).desktop")).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("elsewhere")));
    // Four entries: the three made above and one launcher, with the link's target still absent.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System).size(), 4);

    // Shown under its file's name, so that it can be told from the others on the desktop.
    const QString text = QString::fromUtf8(kxtest::readFile(dir.filePath("Mail (4).desktop")));
    EXPECT_TRUE(text.contains("\nName=Mail (4)\n"));
    EXPECT_TRUE(text.contains("\nIcon=quarvel\n"));
    // No catalogue was passed, so the key holds the title "Mail".
    EXPECT_EQ(DesktopEntryValue(text, "X-Kestrix-Catalogue"), "Mail");
    EXPECT_EQ(DesktopExecSplit(DesktopEntryValue(text, "Exec")),
              QStringList{"/opt/second/quarvel"});
}

// Catalogues that share a title never share a launcher: each has its own file, found again by the
// catalogue it opens whatever name it took, and its command line names that catalogue.
TEST(Shell, CataloguesWithOneTitleKeepALauncherEach)
{
    QTemporaryDir dir;
    // Every launcher has the title Ricambi, passes its catalogue on the command line and is keyed
    // by that catalogue.
    const auto launch = [&](const QString &catalogue, const QString &program) {
        return MakeShortcut(program, "Ricambi", dir.path(), {"--catalogue", catalogue}, catalogue);
    };
    const auto execOf = [&](const QString &file) {
        return DesktopExecSplit(DesktopEntryValue(
            QString::fromUtf8(kxtest::readFile(dir.filePath(file + ".desktop"))), "Exec"));
    };
    ASSERT_TRUE(launch("Trattori", "/opt/a/quarvel"));
    ASSERT_TRUE(launch("Motori \"V8\"", "/opt/a/quarvel"));
    ASSERT_TRUE(launch("Ricambi", "/opt/a/quarvel"));  // named like the title: the next number
    ASSERT_TRUE(launch("Trattori", "/opt/b/quarvel")); // its own launcher, replaced
    ASSERT_TRUE(launch("Motori \"V8\"", "/opt/b/quarvel"));
    // Three files for three catalogues: relaunching Trattori and Motori "V8" with another program
    // rewrote their own files instead of adding new ones.
    EXPECT_EQ(
        QDir(dir.path()).entryList(QDir::Files, QDir::Name),
        (QStringList{"Ricambi (2).desktop", "Ricambi (Motori \"V8\").desktop", "Ricambi.desktop"}));
    // The split Exec gives program, option and catalogue as separate arguments; the quotes inside
    // Motori "V8" survive as part of one argument.
    EXPECT_EQ(execOf("Ricambi"), (QStringList{"/opt/b/quarvel", "--catalogue", "Trattori"}));
    EXPECT_EQ(execOf("Ricambi (Motori \"V8\")"),
              (QStringList{"/opt/b/quarvel", "--catalogue", "Motori \"V8\""}));
    EXPECT_EQ(execOf("Ricambi (2)"), (QStringList{"/opt/a/quarvel", "--catalogue", "Ricambi"}));

    // Once its first name is free again, a catalogue still keeps the launcher it has.
    ASSERT_TRUE(QFile::remove(dir.filePath("Ricambi.desktop")));
    // The relaunch rewrites Ricambi (2).desktop in place, and the freed Ricambi.desktop is not
    // made again.
    ASSERT_TRUE(launch("Ricambi", "/opt/b/quarvel"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name),
              (QStringList{"Ricambi (2).desktop", "Ricambi (Motori \"V8\").desktop"}));
    EXPECT_EQ(execOf("Ricambi (2)"), (QStringList{"/opt/b/quarvel", "--catalogue", "Ricambi"}));
}

TEST(Shell, FindAssociatedProgram)
{
    // The test needs the xdg-mime tool on PATH and is skipped, not failed, without it.
    if (QStandardPaths::findExecutable("xdg-mime").isEmpty())
        GTEST_SKIP() << "xdg-utils is not installed";
    const QString base = home().path();
    // A viewer program, its launcher, and the user's default for plain text.
    // (xdg-mime itself only accepts launchers whose program is written unquoted.)
    const QString viewer = base + "/bin/kx-viewer";
    // The viewer is a small shell script made executable so that it counts as a program.
    EXPECT_TRUE(kxtest::writeFile(viewer, "#!/bin/sh\n"));
    QFile::setPermissions(viewer, QFile::permissions(viewer) | QFileDevice::ExeOwner);
    EXPECT_TRUE(kxtest::writeFile(base + "/data/applications/kxviewer.desktop",
                                  "[Desktop Entry]\nType=Application\nName=Viewer\nExec=" +
                                      viewer.toUtf8() + " --view %f\n"));
    // A launcher in the vendor subfolder is listed in the defaults as vendor-nested.desktop, the
    // desktop file id form for subfolders.
    EXPECT_TRUE(kxtest::writeFile(base + "/data/applications/vendor/nested.desktop",
                                  "[Desktop Entry]\nType=Application\nName=N\nExec=sh %U\n"));
    // Plain text goes to the viewer, PDF to the nested launcher, and PNG to a launcher that does
    // not exist.
    EXPECT_TRUE(kxtest::writeFile(base + "/config/mimeapps.list",
                                  "[Default Applications]\n"
                                  "text/plain=kxviewer.desktop\n"
                                  "application/pdf=vendor-nested.desktop\n"
                                  "image/png=missing.desktop\n"));
    EXPECT_TRUE(kxtest::writeFile(base + "/doc/manual.txt", "hello"));
    EXPECT_TRUE(kxtest::writeFile(base + "/doc/manual.pdf", "%PDF-1.4\n"));
    EXPECT_TRUE(kxtest::writeFile(base + "/doc/picture.png", "\x89PNG\r\n\x1a\n"));
    EXPECT_TRUE(kxtest::writeFile(base + "/doc/data.kxunknown", QByteArray("\x00\x01\x02", 3)));

    // The result is the absolute path of the program that begins the default launcher's Exec line:
    // the viewer's script here, and for PDF sh as found on PATH.
    EXPECT_EQ(FindAssociatedProgram(base + "/doc/manual.txt"), viewer);
    EXPECT_EQ(FindAssociatedProgram(base + "/doc/manual.pdf"),
              QStandardPaths::findExecutable("sh"));
    // An empty string when the default launcher is missing, the type has no default, the file is
    // absent or the path is empty.
    EXPECT_EQ(FindAssociatedProgram(base + "/doc/picture.png"), "");
    EXPECT_EQ(FindAssociatedProgram(base + "/doc/data.kxunknown"), "");
    EXPECT_EQ(FindAssociatedProgram(base + "/doc/absent.txt"), "");
    EXPECT_EQ(FindAssociatedProgram(""), "");
}
