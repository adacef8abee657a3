// quarvel with several catalogues installed, run as a program: a plain start opens the one used
// last, a menu offers every catalogue most recent first, the caption names the catalogue and the
// drawing, and each catalogue's window, drawing and zoom come back at the next start; the link
// that "Copia collegamento" copies opens that catalogue, drawing and part when the desktop hands
// it to quarvel.
#include "ProgramRun.h"
#include "TestFiles.h"
#include "TestSupport.h"
#include "util/DesktopEntry.h"
#include "util/MUtil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

// Texts in failure messages as text.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

using namespace kxtest;
using namespace Qt::StringLiterals;

namespace {

// A user of their own with catalogues laid out as downloaded and registered; quarvel runs as a
// child process with the self-test report.
struct User
{
    QTemporaryDir dir;
    SampleCatalogue demo;

    User()
    {
        for (const char *sub : {"data/Quarvel", "config", "cache", "home/Desktop"})
            QDir().mkpath(dir.path() + u'/' + QString::fromLatin1(sub));
        demo.fromDemo();
    }
    QString settingsFile() const { return dir.path() + u"/config/xRicambi.ini"_s; }
    QString folderOf(const QString &name) const { return dir.path() + u"/data/Quarvel/"_s + name; }

    // Installs the demo as catalogue `name` titled `title`, registered under "elenco" `entry`,
    // and makes it the active one, as a download or the setup mode leaves it.
    void install(const QString &name, const QString &title, int entry)
    {
        const QString folder = folderOf(name);
        ASSERT_TRUE(demo.makeDataFolder(folder));
        ASSERT_TRUE(QFile::rename(folder + u"/Demo.ini"_s, folder + u'/' + name + u".ini"_s));
        ASSERT_TRUE(MUtil::ProfileWrite(folder + u'/' + name + u".ini"_s, u"lingua1"_s,
                                        u"Titolo Programma"_s, title));
        QSettings s(settingsFile(), QSettings::IniFormat);
        s.setValue(u"elenco/"_s + QString::number(entry), name);
        s.setValue(u"elenco/attivo"_s, name);
        s.setValue(name + u"/Percorso"_s, folder);
        s.setValue(name + u"/Listino"_s, u"0"_s);
        s.setValue(name + u"/Lingua"_s, u"1"_s);
    }

    using Run = kxtest::ProgramRun;

    Run quarvel(const QStringList &args, const QStringList &extraEnv = {}) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_DATA_HOME"_s, dir.path() + u"/data"_s);
        env.insert(u"XDG_CONFIG_HOME"_s, dir.path() + u"/config"_s);
        env.insert(u"XDG_CACHE_HOME"_s, dir.path() + u"/cache"_s);
        env.insert(u"HOME"_s, dir.path() + u"/home"_s);
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        env.insert(u"KX_QUARVEL_SELFTEST"_s, u"1"_s);
        for (const QString &pair : extraEnv)
            env.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
        return kxtest::runProgram(programPath(u"quarvel"_s), args, env);
    }
};

// The catalogue names of the menu's entries, in their order, "*" after the one shown.
QStringList menuOf(const User::Run &r)
{
    QStringList names;
    for (const QString &entry : r.values(u"catalogue"_s)) {
        const QStringList f = entry.split(u'\t');
        names << f.value(0) + f.value(1);
    }
    return names;
}

} // namespace

TEST(CatalogueChooser, OpensTheLastUsedAndListsEveryCatalogueMostRecentFirst)
{
    User u;
    ASSERT_TRUE(u.dir.isValid() && u.demo.isValid());
    u.install(u"Alfa"_s, u"Ricambi Alfa"_s, 1);
    u.install(u"Beta"_s, u"Ricambi Beta"_s, 2);
    // Registered, but its folder is gone: never offered.
    {
        QSettings s(u.settingsFile(), QSettings::IniFormat);
        s.setValue(u"elenco/3"_s, u"Gamma"_s);
        s.setValue(u"Gamma/Percorso"_s, u.folderOf(u"Gamma"_s));
    }

    // The catalogue installed last is the active one and opens first.
    User::Run r = u.quarvel({});
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_EQ(r.value(u"progname"_s), u"Beta"_s);
    EXPECT_EQ(menuOf(r), (QStringList{u"Beta*"_s, u"Alfa"_s}));
    const QStringList entries = r.values(u"catalogue"_s);
    ASSERT_EQ(entries.size(), 2);
    // Each entry shows the title that tells it apart, its name and a day.
    EXPECT_TRUE(entries[0].contains(u"Ricambi Beta (Beta)\t"_s)) << entries[0].toStdString();
    EXPECT_TRUE(entries[1].contains(u"Ricambi Alfa (Alfa)\t"_s)) << entries[1].toStdString();
    EXPECT_FALSE(entries[1].section(u'\t', 3).trimmed().isEmpty()) << entries[1].toStdString();

    // A launcher opens the other one, which becomes the most recent.
    r = u.quarvel({u"--catalogue"_s, u"Alfa"_s});
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_EQ(menuOf(r), (QStringList{u"Alfa*"_s, u"Beta"_s}));

    // A plain start now opens the one used last, not the one installed last.
    r = u.quarvel({});
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_EQ(r.value(u"progname"_s), u"Alfa"_s);
    EXPECT_TRUE(r.value(u"caption"_s).contains(u"(Alfa)"_s)) << r.value(u"caption"_s).toStdString();
    EXPECT_EQ(menuOf(r), (QStringList{u"Alfa*"_s, u"Beta"_s}));
}

TEST(CatalogueChooser, OneCatalogueHasNoMenu)
{
    User u;
    u.install(u"Alfa"_s, u"Ricambi Alfa"_s, 1);
    const User::Run r = u.quarvel({});
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_EQ(r.value(u"progname"_s), u"Alfa"_s);
    EXPECT_TRUE(r.values(u"catalogue"_s).isEmpty());
}

TEST(CatalogueChooser, WindowDrawingAndZoomComeBackPerCatalogue)
{
    User u;
    ASSERT_TRUE(u.dir.isValid() && u.demo.isValid());
    u.install(u"Alfa"_s, u"Ricambi Alfa"_s, 1);
    u.install(u"Beta"_s, u"Ricambi Beta"_s, 2);

    // The user opens a drawing, puts the window at 40,30 900 x 640 and zooms in three steps.
    User::Run r = u.quarvel(
        {u"--catalogue"_s, u"Alfa"_s, u"--drawing"_s, u"RD-120"_s},
        {u"KX_QUARVEL_SELFTEST_GEOMETRY=40,30,900,640"_s, u"KX_QUARVEL_SELFTEST_ZOOM=3"_s});
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_EQ(r.value(u"caption"_s), u"RD-120 - Ricambi Alfa (Alfa)"_s);
    EXPECT_EQ(r.value(u"zoom"_s), u"1.331"_s);

    // At the next start it is all there again, without naming the drawing.
    r = u.quarvel({u"--catalogue"_s, u"Alfa"_s});
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_EQ(r.value(u"maximized"_s), u"0"_s);
    EXPECT_EQ(r.value(u"geometry"_s).section(u',', 2), u"900,640"_s);
    EXPECT_EQ(r.value(u"caption"_s), u"RD-120 - Ricambi Alfa (Alfa)"_s);
    EXPECT_EQ(r.value(u"selected"_s), u"RD-120"_s);
    EXPECT_EQ(r.value(u"zoom"_s), u"1.331"_s);

    // The other catalogue keeps its own: first start, maximized, no drawing.
    r = u.quarvel({u"--catalogue"_s, u"Beta"_s});
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_EQ(r.value(u"maximized"_s), u"1"_s);
    EXPECT_EQ(r.value(u"caption"_s), u"Ricambi Beta (Beta)"_s);
    EXPECT_EQ(r.value(u"zoom"_s), u"<none>"_s);

    // A deep link wins over the remembered drawing, at the fitted zoom.
    r = u.quarvel({u"--catalogue"_s, u"Alfa"_s, u"--drawing"_s, u"RD-110"_s});
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_EQ(r.value(u"caption"_s), u"RD-110 - Ricambi Alfa (Alfa)"_s);
    EXPECT_EQ(r.value(u"zoom"_s), u"1.000"_s);
}

TEST(CatalogueLink, CopiedLinkOpensItsCatalogueDrawingAndPart)
{
    User u;
    ASSERT_TRUE(u.dir.isValid() && u.demo.isValid());
    u.install(u"Alfa"_s, u"Ricambi Alfa"_s, 1);
    u.install(u"Beta"_s, u"Ricambi Beta"_s, 2);

    // In Alfa, the user points at a part and copies its link from the row's menu.
    const User::Run copied =
        u.quarvel({u"--catalogue"_s, u"Alfa"_s}, {u"KX_QUARVEL_SELFTEST=link"_s});
    ASSERT_EQ(copied.exitCode, 0) << copied.errors.toStdString();
    const QStringList hover = copied.value(u"hover"_s).split(u'\t');
    ASSERT_EQ(hover.size(), 4) << copied.lines.join(u'\n').toStdString();
    const QString link = copied.value(u"copied"_s);
    EXPECT_EQ(link,
              u"kestrix://open?catalogue=Alfa&drawing="_s + hover[0] + u"&part="_s + hover[1]);

    // The desktop starts the program of the entry that handles the scheme, with the link for %u.
    const QString entry = QString::fromUtf8(
        kxtest::readFile(kxtest::sourceDir() + u"/src/offline/data/quarvel.desktop"_s));
    EXPECT_TRUE(MUtil::DesktopEntryValue(entry, u"MimeType"_s)
                    .split(u';')
                    .contains(u"x-scheme-handler/kestrix"_s));
    const QString exec = MUtil::DesktopEntryValue(entry, u"Exec"_s);
    ASSERT_TRUE(exec.endsWith(u" %u"_s)) << exec.toStdString();
    QStringList command = MUtil::DesktopExecSplit(exec);
    ASSERT_EQ(command.value(0), u"quarvel"_s);
    command.removeFirst();
    command << link;

    // Opened while Beta is the one used last: Alfa, that drawing, zoomed onto the part outlined.
    ASSERT_EQ(u.quarvel({u"--catalogue"_s, u"Beta"_s}).exitCode, 0);
    const User::Run opened = u.quarvel(command);
    ASSERT_EQ(opened.exitCode, 0) << opened.errors.toStdString();
    EXPECT_EQ(opened.value(u"progname"_s), u"Alfa"_s);
    EXPECT_EQ(opened.value(u"selected"_s), hover[0]);
    EXPECT_GT(opened.value(u"zoom"_s).toDouble(), 1.0);
    EXPECT_GT(opened.value(u"outline-pixels"_s).toInt(), 20);

    // The old command form still opens it.
    const User::Run old =
        u.quarvel({u"--catalogue"_s, u"Alfa"_s, u"--drawing"_s, hover[0], u"--part"_s, hover[1]});
    EXPECT_EQ(old.value(u"selected"_s), hover[0]);
    EXPECT_GT(old.value(u"outline-pixels"_s).toInt(), 20);

    // A link to a catalogue not on this computer says so and ends.
    const User::Run missing = u.quarvel({u"kestrix://open?catalogue=Zeta&drawing=RD-110"_s});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.errors.contains(u"Zeta"_s)) << missing.errors.toStdString();
}
