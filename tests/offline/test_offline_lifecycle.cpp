// The offline life cycle end to end, headless, against kestrix-server on 127.0.0.1: the viewer
// online downloads the whole catalogue and builds a setup folder; quarvel installs that folder as
// another user and opens the catalogue. Then the faults: refused, cut and malformed answers, a
// server that stops half-way or is gone, and the documentation link.
#include "AnswerServer.h"
#include "PdfSheets.h"
#include "ProgramRun.h"
#include "TestFiles.h"
#include "TestSupport.h"
#include "control/data/xmlRecordset.h"
#include "control/link/xHttp.h"
#include "control/tasks/DownloadRules.h"
#include "control/ui/UiServices.h"
#include "control/xRicambi.h"
#include "util/AtomicFile.h"
#include "util/DesktopEntry.h"
#include "util/MUtil.h"
#include "util/SettingsStore.h"

#include "QtPrint.h"
#include "ViewerFixture.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <QToolButton>
#include <QTreeWidget>
#include <QUtf8StringView>

#include <gtest/gtest.h>

#include <functional>

#include <map>
#include <memory>
#include <optional>

#include <sys/stat.h>

using namespace kxtest;
using namespace Qt::StringLiterals;

namespace {

TempHome *gHome = nullptr;

// Message boxes and the folder dialog, answered and recorded.
class Answers : public kx::ui::UiServices
{
public:
    struct Message
    {
        QString text;
        int style;
    };
    std::vector<Message> messages;
    int answerQuestion = kx::ui::Mb::AnswerYes;
    QString folder;
    std::function<void()> whileShown; // looks at the window while a box is up

    int messageBox(QWidget *, const QString &text, int style, const QString &) override
    {
        messages.push_back({text, style});
        if (whileShown) whileShown();
        return (style & 7) == kx::ui::Mb::YesNo ? answerQuestion : kx::ui::Mb::AnswerOK;
    }
    QString browseForFolder(const QString &, QWidget *, const QString &) override { return folder; }
    // The messages shown after the question.
    QStringList texts() const
    {
        QStringList t;
        for (const auto &m : messages)
            if ((m.style & 7) != kx::ui::Mb::YesNo) t << m.text;
        return t;
    }
    int questions() const
    {
        int n = 0;
        for (const auto &m : messages)
            n += m.text == u"Scaricare tutti i file?"_s &&
                 m.style == kx::ui::Mb::YesNo + kx::ui::Mb::Question;
        return n;
    }
    int count(const QString &prefix) const
    {
        int n = 0;
        for (const auto &m : messages)
            n += m.text.startsWith(prefix);
        return n;
    }
};

struct AnswersInstalled
{
    Answers answers;
    AnswersInstalled() { kx::ui::setUiServices(&answers); }
    ~AnswersInstalled() { kx::ui::setUiServices(nullptr); }
};

// The closing message of a download all that missed `names` (fewer than eleven).
QString incomplete(const QStringList &names)
{
    return u"Download incompleto. File non scaricati: "_s + QString::number(names.size()) + u'\n' +
           names.join(u'\n');
}

QStringList rowsOf(const QString &markup, const QString &field)
{
    xmlRecordset rs;
    rs.Carica(markup);
    QStringList out;
    for (int i = 0; i < rs.nrRighe(); ++i) {
        rs.riga = i;
        out << rs.GetCampo(field).trimmed();
    }
    return out;
}

// The viewer online on a page of `server` titled `title`.
std::unique_ptr<xRicambi> startOnline(TestPage &page)
{
    auto v = std::make_unique<xRicambi>();
    v->setHostPage(&page);
    v->show();
    v->resize(1100, 760);
    v->readProperties(QVariantMap{{u"Listino"_s, u"0"_s}, {u"Offline"_s, u"false"_s}});
    return v;
}

void click(xRicambi *v, const char *name)
{
    auto *b = v->findChild<QToolButton *>(QString::fromLatin1(name));
    ASSERT_NE(b, nullptr) << name;
    b->click();
}

QString dataFolderOf(const QString &name)
{
    return gHome->dataHome() + u"/Quarvel/"_s + name;
}

QString setting(const QString &section, const QString &key)
{
    return SettingsStore::GetSetting(SettingsStore::App, section, key, u"<none>"_s);
}

// Another user of the machine: a home of their own, passed to child processes only.
struct OtherUser
{
    QTemporaryDir dir;
    OtherUser()
    {
        for (const char *sub : {"data", "config", "cache", "home/Desktop"})
            QDir().mkpath(dir.path() + u'/' + QString::fromLatin1(sub));
    }
    QString data() const { return dir.path() + u"/data"_s; }
    QString desktop() const { return dir.path() + u"/home/Desktop"_s; }
    QString settingsFile() const { return dir.path() + u"/config/xRicambi.ini"_s; }

    using Run = kxtest::ProgramRun;
    // `display`: the variables of the window system to use (an empty value removes one);
    // nullopt keeps the offscreen one.
    Run quarvel(const QStringList &args, const QString &selfTest = u"1"_s,
                const std::optional<std::map<QString, QString>> &display = std::nullopt) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_DATA_HOME"_s, data());
        env.insert(u"XDG_CONFIG_HOME"_s, dir.path() + u"/config"_s);
        env.insert(u"XDG_CACHE_HOME"_s, dir.path() + u"/cache"_s);
        env.insert(u"HOME"_s, dir.path() + u"/home"_s);
        env.insert(u"XDG_DESKTOP_DIR"_s, desktop());
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        env.insert(u"KX_QUARVEL_SELFTEST"_s, selfTest);
        if (selfTest.isEmpty()) env.remove(u"KX_QUARVEL_SELFTEST"_s);
        if (display) {
            for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
                env.remove(QString::fromLatin1(name));
            for (const auto &[name, value] : *display)
                value.isEmpty() ? env.remove(name) : env.insert(name, value);
        }
        return kxtest::runProgram(programPath(u"quarvel"_s), args, env);
    }
    QString stored(const QString &section, const QString &key) const
    {
        QSettings s(settingsFile(), QSettings::IniFormat);
        return s.value(section + u'/' + key, u"<none>"_s).toString();
    }
};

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

} // namespace

// ------------------------------------------------------------------------------------------------
TEST(OfflineLifecycle, DownloadSetupInstallAndOpenAsAnotherUser)
{
    SampleCatalogue sample;
    ASSERT_TRUE(sample.fromDemo());
    ServerProcess server(sample.path(), {u"--faults"_s});
    ASSERT_TRUE(server.isRunning()) << qPrintable(server.errorOutput());
    const QString title = sample.title();
    const QString folder = dataFolderOf(title);

    AnswersInstalled ui;
    TestPage page(title, server.baseUrl() + u"/index.htm"_s);
    page.find(u"setup"_s)->href = u"/dati/SetupQuarvel.exe"_s;
    auto v = startOnline(page);
    auto *setupButton = v->findChild<QToolButton *>(u"cmdSetup"_s);
    ASSERT_FALSE(setupButton->isEnabled());

    // Answering No changes nothing: no request, no file, no setting.
    server.post(u"/__requests"_s, {});
    ui.answers.answerQuestion = kx::ui::Mb::AnswerNo;
    click(v.get(), "cmdDownload");
    const QByteArray seen = server.get(u"/__requests"_s).body;
    EXPECT_FALSE(seen.contains("gestione") || seen.contains("/dati/")) << seen.constData();
    EXPECT_FALSE(QFile::exists(folder + u"/menu.xml"_s));
    EXPECT_EQ(setting(u"elenco"_s, u"attivo"_s), u"<none>"_s);

    // Yes: the whole catalogue, with the bar moving in fractional steps.
    ui.answers.answerQuestion = kx::ui::Mb::AnswerYes;
    ui.answers.messages.clear();
    auto *bar = v->findChild<QProgressBar *>(u"pbDownload"_s);
    std::vector<int> steps;
    const int before = bar->value();
    QImage midway;
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
        steps.push_back(value);
        // What the screen shows at that moment.
        if (value >= 5000 && midway.isNull())
            midway = v->screen()->grabWindow(v->winId()).toImage();
    });
    click(v.get(), "cmdDownload");
    ASSERT_EQ(ui.answers.texts(), QStringList{u"Download completato"_s});
    EXPECT_EQ(ui.answers.questions(), 1);
    EXPECT_EQ(ui.answers.messages.back().style, kx::ui::Mb::OKOnly);

    const QString menu = MUtil::ReadTextFile(sample.path() + u"/lists/1/menu.xml"_s);
    const QStringList pictures =
        rowsOf(MUtil::ReadTextFile(folder + u"/menu.xml"_s), u"IMMAGINE"_s);
    const int n = int(pictures.size());
    ASSERT_GT(n, 4);
    for (const char *f :
         {"menu.xml", "immagini.xml", "articoli.xml", "assiemi.xml", "null.jpg", "stile.css",
          "ricerca.htm", "dettaglio.htm", "stampa.htm", "logo.bmp", "helpit.pdf", "vorn.ico"})
        EXPECT_TRUE(QFile::exists(folder + u'/' + QString::fromLatin1(f))) << f;
    for (const QString &p : pictures)
        EXPECT_EQ(kxtest::readFile(folder + u'/' + p),
                  kxtest::readFile(sample.path() + u"/dati/"_s + p))
            << qPrintable(p);
    EXPECT_EQ(rowsOf(MUtil::ReadTextFile(folder + u"/articoli.xml"_s), u"COD"_s),
              rowsOf(MUtil::ReadTextFile(sample.path() + u"/lists/1/articoli-0.xml"_s), u"COD"_s));

    // 0, the four lists, the fixed files, then 10 + i / n * 90 after each drawing (the bar
    // reports changes only).
    std::vector<int> expected;
    int last = before;
    auto add = [&](int v) {
        if (v != last) expected.push_back(v);
        last = v;
    };
    for (int v : {0, 100, 600, 800, 900, 1000})
        add(v);
    for (int i = 0; i < n; ++i)
        add(kx::tasks::ProgressUnits(10.0 + i * 90.0 / n));
    EXPECT_EQ(steps, expected);
    EXPECT_FALSE(v->findChild<QGroupBox *>(u"frameDownload"_s)->isVisible());
    const QString screens = kxtest::binaryDir() + u"/screens"_s;
    QDir().mkpath(screens);
    midway.save(screens + u"/offline-download-midway.png"_s);
    EXPECT_TRUE(v->findChild<QWidget *>(u"Panel3D1"_s)->isEnabled());

    // Registered, recorded in the INI file, the setup button on, a launcher for quarvel.
    EXPECT_EQ(setting(u"elenco"_s, u"1"_s), title);
    EXPECT_EQ(setting(u"elenco"_s, u"attivo"_s), title);
    EXPECT_EQ(setting(title, u"Percorso"_s), folder);
    EXPECT_EQ(setting(title, u"Listino"_s), u"0"_s);
    EXPECT_EQ(setting(title, u"Lingua"_s), u"1"_s);
    const QString ini = folder + u'/' + title + u".ini"_s;
    EXPECT_EQ(MUtil::ProfileRead(ini, u"infogen"_s, u"Lingua"_s), u"1"_s);
    EXPECT_EQ(MUtil::ProfileRead(ini, u"infogen"_s, u"Listino"_s), u"0"_s);
    EXPECT_TRUE(setupButton->isEnabled());
    const QString launcher =
        QString::fromUtf8(kxtest::readFile(gHome->desktop() + u'/' + title + u".desktop"_s));
    // It opens this catalogue, whichever is active when it is started.
    EXPECT_EQ(MUtil::DesktopExecSplit(MUtil::DesktopEntryValue(launcher, u"Exec"_s)),
              (QStringList{programPath(u"quarvel"_s), u"--catalogue"_s, title}))
        << qPrintable(launcher);

    // The setup folder, built twice: the same files, "autorun.inf" with its keys once each.
    QTemporaryDir setupDir;
    ASSERT_TRUE(setupDir.isValid());
    const QString f = setupDir.path();
    ui.answers.folder = f;
    // The wait text never sits behind the final box.
    auto *wait = v->findChild<QWidget *>(u"txtWait"_s);
    const QRect waitPlace = wait->geometry();
    ui.answers.whileShown = [&] { EXPECT_FALSE(wait->isVisible()); };
    for (int round = 0; round < 2; ++round) {
        ui.answers.messages.clear();
        click(v.get(), "cmdSetup");
        EXPECT_EQ(wait->geometry(), waitPlace); // back in its place for the next wait
        ASSERT_EQ(ui.answers.texts(), QStringList{u"Creati i file di setup in ["_s + f + u"]."_s});
        EXPECT_EQ(ui.answers.messages[0].style, kx::ui::Mb::Information);
    }
    const QString exe = f + u"/Setup_"_s + title + u".exe"_s;
    EXPECT_EQ(kxtest::readFile(exe), kxtest::readFile(sample.path() + u"/dati/SetupQuarvel.exe"_s));
    ui.answers.whileShown = nullptr;
    EXPECT_TRUE(QFileInfo(exe).isExecutable());
    EXPECT_EQ(kxtest::readFile(f + u"/vorn.ico"_s), kxtest::readFile(folder + u"/vorn.ico"_s));
    EXPECT_EQ(kxtest::readFile(f + u"/autorun.inf"_s).replace("\r\n", "\n"),
              "[autorun]\nICON=vorn.ico\nOPEN=Setup_" + title.toUtf8() + ".exe\n");
    EXPECT_EQ(QDir(f).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 4);
    const QStringList entries = archiveEntries(f + u'/' + title + u".7z"_s);
    EXPECT_TRUE(entries.contains(u"menu.xml"_s));
    EXPECT_TRUE(entries.contains(title + u".ini"_s));
    for (const QString &e : entries)
        EXPECT_FALSE(e.endsWith(u".7z"_s) || e.endsWith(u".exe"_s)) << qPrintable(e);

    // Another user installs from the setup folder with quarvel's setup mode.
    OtherUser other;
    ASSERT_TRUE(other.dir.isValid());
    const auto setup = other.quarvel({u"/SETUP"_s, f});
    EXPECT_EQ(setup.exitCode, 0);
    EXPECT_EQ(setup.value(u"message"_s), u"<none>"_s);
    EXPECT_EQ(setup.value(u"caption"_s), u"<none>"_s); // no window in setup mode
    const QString installed = other.data() + u"/Quarvel/"_s + title;
    for (const QString &p : pictures)
        EXPECT_EQ(kxtest::readFile(installed + u'/' + p), kxtest::readFile(folder + u'/' + p))
            << qPrintable(p);
    EXPECT_EQ(kxtest::readFile(installed + u"/menu.xml"_s),
              kxtest::readFile(folder + u"/menu.xml"_s));
    EXPECT_EQ(other.stored(u"elenco"_s, u"1"_s), title);
    EXPECT_EQ(other.stored(u"elenco"_s, u"attivo"_s), title);
    EXPECT_EQ(other.stored(title, u"Percorso"_s), installed);
    EXPECT_EQ(other.stored(title, u"Listino"_s), u"0"_s);
    EXPECT_EQ(other.stored(title, u"Lingua"_s), u"1"_s);
    const QString catalogueTitle = MUtil::ProfileRead(installed + u'/' + title + u".ini"_s,
                                                      u"lingua1"_s, u"Titolo Programma"_s);
    ASSERT_FALSE(catalogueTitle.isEmpty());
    const QString otherLauncher = QString::fromUtf8(
        kxtest::readFile(other.desktop() + u'/' + catalogueTitle + u".desktop"_s));
    EXPECT_TRUE(otherLauncher.contains(u"Exec=\""_s + programPath(u"quarvel"_s) + u'"'))
        << qPrintable(otherLauncher);

    // The same setup again keeps the catalogue's number.
    EXPECT_EQ(other.quarvel({u"/setup "_s, u" /"_s + f}).exitCode, 0);
    EXPECT_EQ(other.stored(u"elenco"_s, u"1"_s), title);
    EXPECT_EQ(other.stored(u"elenco"_s, u"2"_s), u"<none>"_s);

    // quarvel opens it: the window, the drawing list and a part with its price.
    const auto run = other.quarvel({}, u"hover"_s);
    EXPECT_EQ(run.exitCode, 0);
    // The catalogue's title, and its name, which the title need not tell.
    EXPECT_EQ(run.value(u"caption"_s), catalogueTitle + u" ("_s + title + u')');
    EXPECT_EQ(run.value(u"maximized"_s), u"1"_s);
    EXPECT_EQ(run.value(u"progname"_s), title);
    QStringList shownDrawings;
    for (const QString &l : run.lines)
        if (l.startsWith(u"node="_s))
            shownDrawings += l.section(u'\t', 1).split(u',', Qt::SkipEmptyParts);
    EXPECT_EQ(shownDrawings.size(), rowsOf(menu, u"CODICE"_s).size());
    const QStringList hover = run.value(u"hover"_s).split(u'\t');
    ASSERT_EQ(hover.size(), 4) << qPrintable(run.lines.join(u'\n'));
    const QString articles = MUtil::ReadTextFile(installed + u"/articoli.xml"_s);
    const int at = int(rowsOf(articles, u"COD"_s).indexOf(hover[1]));
    ASSERT_GE(at, 0) << qPrintable(hover[1]);
    EXPECT_EQ(hover[2], rowsOf(articles, u"DES"_s)[at]);
    EXPECT_FALSE(hover[3].isEmpty());

    // A deep link opens that drawing, selected in the list, zoomed onto the part outlined.
    const auto link = other.quarvel({u"--drawing"_s, hover[0], u"--part"_s, hover[1]});
    EXPECT_EQ(link.exitCode, 0);
    EXPECT_EQ(link.value(u"selected"_s), hover[0]) << qPrintable(link.lines.join(u'\n'));
    EXPECT_GT(link.value(u"zoom"_s).toDouble(), 1.0);
    EXPECT_GT(link.value(u"outline-pixels"_s).toInt(), 20);
    // Without a part: the drawing fitted, nothing outlined.
    const auto plain = other.quarvel({u"--drawing"_s, hover[0]});
    EXPECT_EQ(plain.value(u"selected"_s), hover[0]);
    EXPECT_EQ(plain.value(u"zoom"_s).toDouble(), 1.0);
    EXPECT_EQ(plain.value(u"outline-pixels"_s), u"0"_s);
}

// ------------------------------------------------------------------------------------------------
// Lists refused, cut or broken by the server never replace the good ones already downloaded.
TEST(OfflineLifecycle, BadListAnswersKeepTheListsAlreadyHere)
{
    SampleCatalogue sample;
    ASSERT_TRUE(sample.fromDemo());
    ServerProcess server(sample.path(), {u"--faults"_s});
    ASSERT_TRUE(server.isRunning()) << qPrintable(server.errorOutput());
    const QString title = u"ListFaults"_s;
    const QString folder = dataFolderOf(title);
    AnswersInstalled ui;
    TestPage page(title, server.baseUrl() + u"/"_s);
    auto v = startOnline(page);
    click(v.get(), "cmdDownload");
    ASSERT_EQ(ui.answers.texts(), QStringList{u"Download completato"_s});

    const struct
    {
        const char *rule, *file;
    } cases[] = {{"mode=refuse;path=ARTICOLI", "articoli.xml"},
                 {"mode=truncated;path=IMMAGINI", "immagini.xml"},
                 {"mode=malformed;path=ASSIEMI", "assiemi.xml"},
                 {"mode=500;path=ELENCOIMMAGINI", "menu.xml"}};
    for (const auto &c : cases) {
        const QString file = folder + u'/' + QString::fromLatin1(c.file);
        // A mark in the kept file shows whether it was replaced.
        const QByteArray kept = kxtest::readFile(file) + "<!-- kept -->";
        ASSERT_TRUE(writeFile(file, kept));
        ASSERT_TRUE(server.setFaults(QString::fromLatin1(c.rule)));
        ui.answers.messages.clear();
        click(v.get(), "cmdDownload");
        EXPECT_EQ(kxtest::readFile(file), kept) << c.rule;
        // Every file was still tried; the message names the list that did not come.
        EXPECT_EQ(ui.answers.texts(), QStringList{incomplete({QString::fromLatin1(c.file)})})
            << c.rule;
        ASSERT_TRUE(server.setFaults(QString()));
    }
    // The catalogue's drawings still load from the lists kept.
    EXPECT_GT(rowsOf(MUtil::ReadTextFile(folder + u"/menu.xml"_s), u"CODICE"_s).size(), 0);

    // Once the server answers well, every marked list is written again; a further run with
    // nothing changed leaves the files as they are, time stamps included.
    ui.answers.messages.clear();
    click(v.get(), "cmdDownload");
    const QDateTime earlier = QDateTime::currentDateTime().addDays(-1).addMSecs(-123);
    for (const auto &c : cases) {
        const QString file = folder + u'/' + QString::fromLatin1(c.file);
        EXPECT_FALSE(kxtest::readFile(file).contains("<!-- kept -->")) << c.file;
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite) &&
                    f.setFileTime(earlier, QFileDevice::FileModificationTime));
    }
    click(v.get(), "cmdDownload");
    EXPECT_EQ(ui.answers.texts(),
              (QStringList{u"Download completato"_s, u"Download completato"_s}));
    for (const auto &c : cases)
        EXPECT_EQ(QFileInfo(folder + u'/' + QString::fromLatin1(c.file)).lastModified(), earlier)
            << c.file;
}

QByteArray corpus(const QString &rel)
{
    return kxtest::readFile(kxtest::sourceDir() + QStringLiteral("/tests/corpus/windows/") + rel);
}

QStringList treeTexts(QTreeWidget *tree)
{
    QStringList out;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        out << (*it)->text(0);
    return out;
}

// A catalogue served for the Windows original (answers in windows-1252 or UTF-16 that say so,
// Windows-made templates) by a server of the test's own: the online viewer shows every letter,
// download all keeps every character in the offline lists, and the offline answers read back
// exactly what the online ones gave, also where the system's code page (windows-1252) cannot
// hold them all.
TEST(OfflineLifecycle, CatalogueServedInWindowsEncodingsKeepsEveryCharacter)
{
    AnswerServer server;
    for (const char *cmd : {"ARTICOLI", "IMMAGINI", "ASSIEMI"})
        server.setAnswer(
            QString::fromLatin1(cmd),
            corpus(u"answers/"_s + QString::fromLatin1(cmd).toLower() + u"-windows-1252.xml"_s));
    server.addFolder(kxtest::sourceDir() +
                     QStringLiteral("/tests/corpus/windows/templates/meta-http-equiv"));
    QByteArray png;
    {
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        lineArt(120, 90).save(&b, "PNG");
    }
    server.setFile(u"rg1.png"_s, png);
    server.setFile(u"rg2.png"_s, png);
    for (const char *name : {"null.jpg", "logo.bmp", "vorn.ico", "helpit.pdf", "stile.css"})
        server.setFile(QString::fromLatin1(name), png);

    const struct
    {
        const char *codePage, *menu, *title;
        QString second;
    } cases[] = {
        {"65001", "answers/elencoimmagini-windows-1252.xml", "Catalogo Windows",
         u"Riduttore coassiale Œuvre ½"_s},
        {"1252", "answers/elencoimmagini-utf-16.xml", "Catalogo Windows 1252",
         u"Riduttore coassiale Œuvre ½ Ω 3 kΩ"_s},
    };
    for (const auto &c : cases) {
        qputenv("KESTRIX_CODEPAGE", c.codePage);
        server.setAnswer(u"ELENCOIMMAGINI"_s, corpus(QString::fromLatin1(c.menu)));
        const QString folder = dataFolderOf(QString::fromLatin1(c.title));
        AnswersInstalled ui;
        TestPage page(QString::fromLatin1(c.title), server.baseUrl() + u"/index.htm"_s);
        auto v = startOnline(page);
        const QStringList shown = treeTexts(v->findChild<QTreeWidget *>(u"tvImmagini"_s));
        // The category node shows its first row's display text.
        EXPECT_EQ(shown,
                  (QStringList{u"Giunto elastico – «Qualità» € 12"_s, u"RG-1"_s, u"RG-2"_s}));

        click(v.get(), "cmdDownload");
        ASSERT_EQ(ui.answers.texts(), QStringList{u"Download completato"_s}) << c.codePage;
        const struct
        {
            const char *file, *command, *field;
            QString text;
        } lists[] = {
            {"menu.xml", "ELENCOIMMAGINI", "DES", c.second},
            {"immagini.xml", "IMMAGINI", "DES", u"Riduttore coassiale Œuvre ½"_s},
            {"articoli.xml", "ARTICOLI", "DES", u"Cuscinetto «ß» Œ"_s},
            {"assiemi.xml", "ASSIEMI", "DESCRIZIONE", u"Cuscinetto «ß» Œ"_s},
        };
        xHttp online;
        online.AppUrl = server.baseUrl();
        for (const auto &l : lists) {
            const QByteArray bytes = kxtest::readFile(folder + u'/' + QString::fromLatin1(l.file));
            EXPECT_TRUE(QUtf8StringView(bytes).isValidUtf8()) << l.file;
            EXPECT_EQ(rowsOf(QString::fromUtf8(bytes), QString::fromLatin1(l.field)).value(1),
                      l.text)
                << c.codePage << " " << l.file;
            EXPECT_FALSE(bytes.startsWith("<?xml")) << l.file << ": lists carry no declaration";
            if (l.file == std::string_view("menu.xml")) {
                xHttp offline;
                offline.Offline = true;
                EXPECT_EQ(offline.RichiediDati(u"ELENCOIMMAGINI"_s),
                          online.RichiediDati(u"ELENCOIMMAGINI"_s))
                    << c.codePage;
            }
        }
        // The templates arrive as the server has them, byte for byte.
        EXPECT_EQ(kxtest::readFile(folder + u"/ricerca.htm"_s),
                  corpus(u"templates/meta-http-equiv/ricerca.htm"_s));
    }
    qunsetenv("KESTRIX_CODEPAGE");
}

// A picture whose body is cut half-way keeps its earlier copy; the download says it is missing.
TEST(OfflineLifecycle, CutPictureKeepsTheEarlierCopy)
{
    SampleCatalogue sample;
    ASSERT_TRUE(sample.fromDemo());
    ServerProcess server(sample.path(), {u"--faults"_s});
    ASSERT_TRUE(server.isRunning()) << qPrintable(server.errorOutput());
    const QString title = u"CutFaults"_s;
    const QString folder = dataFolderOf(title);
    AnswersInstalled ui;
    TestPage page(title, server.baseUrl() + u"/"_s);
    auto v = startOnline(page);
    click(v.get(), "cmdDownload");
    ASSERT_EQ(ui.answers.texts(), QStringList{u"Download completato"_s});

    const QString picture =
        rowsOf(MUtil::ReadTextFile(folder + u"/menu.xml"_s), u"IMMAGINE"_s).first();
    const QString path = folder + u'/' + picture;
    const QByteArray earlier = "an earlier copy of the picture";
    ASSERT_TRUE(writeFile(path, earlier));
    // Old enough for the server's copy to count as newer.
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::ReadWrite));
    old.setFileTime(QDateTime(QDate(2001, 1, 1), QTime(0, 0)), QFileDevice::FileModificationTime);
    old.close();
    ASSERT_TRUE(server.setFaults(u"mode=cut;path=/dati/"_s + picture));
    ui.answers.messages.clear();
    click(v.get(), "cmdDownload");
    EXPECT_EQ(kxtest::readFile(path), earlier);
    EXPECT_EQ(ui.answers.texts(), QStringList{incomplete({picture})});
    QDir dir(folder);
    EXPECT_TRUE(dir.entryList({u".*part*"_s}, QDir::Files | QDir::Hidden).isEmpty());
}

// What a killed run left in the data folder (a cut download's temporary, an unpacking folder)
// goes when the viewer starts again; what a running writer holds stays.
TEST(OfflineLifecycle, LeftoversOfAKilledRunGoAtTheNextStart)
{
    SampleCatalogue sample;
    ASSERT_TRUE(sample.fromDemo());
    ServerProcess server(sample.path());
    ASSERT_TRUE(server.isRunning()) << qPrintable(server.errorOutput());
    const QString title = u"Leftovers"_s;
    const QString folder = dataFolderOf(title);
    AnswersInstalled ui;
    TestPage page(title, server.baseUrl() + u"/"_s);
    {
        auto v = startOnline(page);
        click(v.get(), "cmdDownload");
        ASSERT_EQ(ui.answers.texts(), QStringList{u"Download completato"_s});
    }
    ASSERT_TRUE(writeFile(folder + u"/.menu.xml.part-9zz"_s, "<half"));
    ASSERT_TRUE(writeFile(folder + u"/.kx-extract-Ab12Cd/EXP-01.jpg"_s, "half"));
    MUtil::AtomicFile busy(folder + u"/notes.txt"_s);
    ASSERT_TRUE(busy.open() && busy.write("still writing"));

    auto v = startOnline(page);
    EXPECT_FALSE(QFileInfo::exists(folder + u"/.menu.xml.part-9zz"_s));
    EXPECT_FALSE(QFileInfo::exists(folder + u"/.kx-extract-Ab12Cd"_s));
    EXPECT_TRUE(busy.commit());
    EXPECT_EQ(kxtest::readFile(folder + u"/notes.txt"_s), "still writing");
}

// The server stops half-way through the pictures, then is gone altogether: what was fetched
// stays, the first download completes with what it got, the second (no lists at all) says it
// failed, and the catalogue keeps working offline.
TEST(OfflineLifecycle, ServerStopsHalfWayThenIsGone)
{
    SampleCatalogue sample;
    ASSERT_TRUE(sample.fromDemo());
    const QString title = u"StopFaults"_s;
    const QString folder = dataFolderOf(title);
    SettingsStore::SaveSetting(SettingsStore::App, u"elenco"_s, u"attivo"_s, u"Other"_s);
    AnswersInstalled ui;
    {
        // The lists, the eight fixed files (and the archives tried for them), then a few pictures.
        ServerProcess server(sample.path(), {u"--fault"_s, u"stop:/dati/:20"_s});
        ASSERT_TRUE(server.isRunning()) << qPrintable(server.errorOutput());
        TestPage page(title, server.baseUrl() + u"/"_s);
        auto v = startOnline(page);
        click(v.get(), "cmdDownload");
        EXPECT_TRUE(server.waitForExit());
        // Every picture left is still tried; one message at the end says how many failed and
        // names the first ten. The lists came: the catalogue is registered.
        ASSERT_EQ(ui.answers.texts().size(), 1) << qPrintable(ui.answers.texts().join(u'|'));
        const QStringList said = ui.answers.texts().first().split(u'\n');
        EXPECT_TRUE(said.first().startsWith(u"Download incompleto. File non scaricati: "_s));
        EXPECT_GE(said.size(), 2);
        EXPECT_LE(said.size(), 12);
        EXPECT_EQ(setting(u"elenco"_s, u"attivo"_s), title);
        EXPECT_TRUE(QFile::exists(gHome->desktop() + u'/' + title + u".desktop"_s));
    }
    const QByteArray menuBefore = kxtest::readFile(folder + u"/menu.xml"_s);
    ASSERT_FALSE(menuBefore.isEmpty());

    // Nothing answers at all now: the earlier registration and lists stay, no launcher.
    SettingsStore::SaveSetting(SettingsStore::App, u"elenco"_s, u"attivo"_s, u"Other"_s);
    QFile::remove(gHome->desktop() + u'/' + title + u".desktop"_s);
    {
        ServerProcess server(sample.path());
        ASSERT_TRUE(server.isRunning());
        TestPage page(title, server.baseUrl() + u"/"_s);
        auto v = startOnline(page);
        server.stop();
        ui.answers.messages.clear();
        click(v.get(), "cmdDownload");
        EXPECT_EQ(ui.answers.texts(), QStringList{u"Download non riuscito"_s});
        EXPECT_EQ(setting(u"elenco"_s, u"attivo"_s), u"Other"_s);
        EXPECT_FALSE(QFile::exists(gHome->desktop() + u'/' + title + u".desktop"_s));
        EXPECT_EQ(kxtest::readFile(folder + u"/menu.xml"_s), menuBefore);
        EXPECT_TRUE(v->findChild<QWidget *>(u"Panel3D1"_s)->isEnabled());
    }

    // Offline, the catalogue shows its tree and the drawings whose pictures came.
    TestHost host(title);
    xRicambi offline;
    offline.setHost(&host);
    offline.show();
    offline.readProperties(QVariantMap{{u"Offline"_s, true}, {u"Listino"_s, u"0"_s}});
    auto *tree = offline.findChild<QTreeWidget *>(u"tvImmagini"_s);
    ASSERT_GT(tree->topLevelItemCount(), 0);
    xmlRecordset menu;
    ASSERT_TRUE(menu.Carica(QString::fromUtf8(menuBefore)));
    // Several requests were in flight when the server stopped: the first drawing whose picture
    // came, whichever that is.
    for (menu.riga = 0; menu.riga < menu.nrRighe(); ++menu.riga)
        if (QFile::exists(folder + u'/' + menu.GetCampo(u"IMMAGINE"_s).trimmed())) break;
    ASSERT_LT(menu.riga, menu.nrRighe());
    const QString first = menu.GetCampo(u"CODICE"_s);
    clickNode(tree, findNode(tree, first));
    EXPECT_EQ(kx::viewerState().CurrentImageFile, menu.GetCampo(u"IMMAGINE"_s).trimmed());
    EXPECT_GT(kx::viewerState().zones.ZoneCount, 0);
}

// ------------------------------------------------------------------------------------------------
// The documentation link: a hyperlink under the pointer; a click fetches the language's document
// and opens it with the desktop's program, never a file that would run.
TEST(OfflineLifecycle, DocumentationLink)
{
    SampleCatalogue sample;
    ASSERT_TRUE(sample.fromDemo());
    // A downloaded document that is in truth a launcher, named like a PDF.
    ASSERT_TRUE(writeFile(sample.path() + u"/dati/trap.pdf"_s,
                          "[Desktop Entry]\nType=Application\nExec=sh -c 'touch pwned'\n"));
    ServerProcess server(sample.path());
    ASSERT_TRUE(server.isRunning()) << qPrintable(server.errorOutput());
    const QString title = sample.title();

    // The desktop's opener writes down what it was given; it fails while `nothing` exists, as
    // xdg-open does when no program takes the file's type.
    const QString record = gHome->path() + u"/opened.txt"_s;
    const QString nothing = gHome->path() + u"/no-program"_s;
    const QString bin = gHome->path() + u"/bin"_s;
    const QString opener = bin + u"/xdg-open"_s;
    ASSERT_TRUE(writeFile(opener, "#!/bin/sh\n[ -e " + nothing.toUtf8() +
                                      " ] && exit 3\nprintf '%s\\n' \"$@\" >> " + record.toUtf8() +
                                      "\n"));
    QFile::setPermissions(opener, QFile::permissions(opener) | QFileDevice::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", bin.toUtf8() + ':' + oldPath);

    AnswersInstalled ui;
    TestPage page(title, server.baseUrl() + u"/"_s);
    auto v = startOnline(page);
    auto *link = v->findChild<QLabel *>(u"lbldoc"_s);
    auto *panel = v->findChild<QWidget *>(u"Panel3D1"_s);
    movePointer(link, QPoint(2, 2));
    EXPECT_TRUE(link->font().bold() && link->font().underline());
    movePointer(panel, QPoint(2, 2));
    EXPECT_FALSE(link->font().bold() || link->font().underline());

    auto clickLink = [&] {
        movePointer(link, QPoint(2, 2));
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2),
                            link->mapToGlobal(QPointF(2, 2)), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(link, &release);
    };
    auto waitForRecord = [&](int ms) {
        QElapsedTimer t;
        t.start();
        while (!QFile::exists(record) && t.elapsed() < ms)
            QThread::msleep(20);
        return QString::fromUtf8(kxtest::readFile(record)).trimmed();
    };

    const QString folder = MUtil::context().DataFolder;
    const QString ini = folder + u'/' + title + u".ini"_s;
    QFile::remove(folder + u"/helpit.pdf"_s);
    clickLink();
    EXPECT_FALSE(link->font().bold() || link->font().underline()); // plain after a click
    EXPECT_EQ(kxtest::readFile(folder + u"/helpit.pdf"_s),
              kxtest::readFile(sample.path() + u"/dati/helpit.pdf"_s));
    EXPECT_EQ(waitForRecord(10000), folder + u"/helpit.pdf"_s);

    // A document that would run is fetched but never opened; a missing one does nothing.
    for (const char *name : {"trap.pdf", "manuale.pdf", "../../escape.pdf"}) {
        QFile::remove(record);
        MUtil::WriteIniValue(u"infogen"_s, u"help1"_s, QString::fromLatin1(name), ini);
        clickLink();
        EXPECT_EQ(waitForRecord(1500), u""_s) << name;
        EXPECT_TRUE(v->isVisible());
    }
    EXPECT_TRUE(QFile::exists(folder + u"/trap.pdf"_s));
    EXPECT_FALSE(QFile::exists(gHome->dataHome() + u"/escape.pdf"_s));

    // Nothing on the desktop opens it: the user is told, not left clicking.
    MUtil::WriteIniValue(u"infogen"_s, u"help1"_s, u"helpit.pdf"_s, ini);
    ASSERT_TRUE(writeFile(nothing, "1"));
    QFile::remove(record);
    ui.answers.messages.clear();
    clickLink();
    QElapsedTimer t;
    t.start();
    while (ui.answers.messages.empty() && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(ui.answers.texts(), QStringList{u"Nessun programma per aprire [helpit.pdf]."_s});
    EXPECT_FALSE(QFile::exists(record));
    qputenv("PATH", oldPath);
}

// ------------------------------------------------------------------------------------------------
// Over ssh or on a text console: the setup mode installs and reports on standard error, a normal
// start says what to do; on a display without a window manager the window is of a usable size.
TEST(OfflineLifecycle, WithoutADisplayOrAWindowManager)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString content = work.filePath(u"content"_s);
    QDir().mkpath(content);
    writeFile(content + u"/Tty.ini"_s, "[infogen]\nlingua=1\n[lingua1]\nTitolo Programma=Tty\n");
    writeFile(content + u"/menu.xml"_s, "<DATI></DATI>");
    writeFile(content + u"/zeros.bin"_s, QByteArray(3 << 20, '\0'));
    const QString good = work.filePath(u"good"_s), bomb = work.filePath(u"bomb"_s);
    QDir().mkpath(good);
    QDir().mkpath(bomb);
    QProcess z;
    z.setWorkingDirectory(content);
    z.start(MUtil::SevenZipProgram(), {u"a"_s, good + u"/Tty.7z"_s, u"Tty.ini"_s, u"menu.xml"_s});
    ASSERT_TRUE(z.waitForFinished(60000) && z.exitCode() == 0);
    z.start(MUtil::SevenZipProgram(), {u"a"_s, bomb + u"/Bomb.7z"_s, u"*"_s});
    ASSERT_TRUE(z.waitForFinished(60000) && z.exitCode() == 0);

    OtherUser other;
    const std::map<QString, QString> none;
    const auto setup = other.quarvel({u"/SETUP"_s, good}, {}, none);
    EXPECT_EQ(setup.exitCode, 0) << qPrintable(setup.errors);
    EXPECT_TRUE(setup.errors.contains(u"installed"_s)) << qPrintable(setup.errors);
    EXPECT_EQ(kxtest::readFile(other.data() + u"/Quarvel/Tty/menu.xml"_s), "<DATI></DATI>");
    EXPECT_EQ(other.stored(u"elenco"_s, u"attivo"_s), u"Tty"_s);
    EXPECT_TRUE(QFile::exists(other.desktop() + u"/Tty.desktop"_s));

    // An archive that unpacks to more than the limit: the two-language error, nothing installed.
    {
        QSettings s(other.settingsFile(), QSettings::IniFormat);
        s.setValue(u"rete/maxarchivio"_s, u"1"_s);
    }
    const auto refused = other.quarvel({u"/SETUP"_s, bomb}, {}, none);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.errors.contains(u"Error during application data extraction."_s))
        << qPrintable(refused.errors);
    EXPECT_FALSE(QFile::exists(other.data() + u"/Quarvel/Bomb/zeros.bin"_s));
    EXPECT_EQ(other.stored(u"elenco"_s, u"attivo"_s), u"Tty"_s);

    const auto normal = other.quarvel({}, {}, none);
    EXPECT_EQ(normal.exitCode, 1);
    EXPECT_TRUE(normal.errors.contains(u"xvfb-run"_s)) << qPrintable(normal.errors);

    // A bare X server: nothing maximizes the window.
    if (QStandardPaths::findExecutable(u"Xvfb"_s).isEmpty()) GTEST_SKIP() << "no Xvfb";
    QProcess x;
    x.start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1280x1024x24"_s,
                        u"-nolisten"_s, u"tcp"_s});
    QElapsedTimer t;
    t.start();
    QByteArray number;
    while (!number.contains('\n') && x.state() != QProcess::NotRunning && t.elapsed() < 30000) {
        x.waitForReadyRead(200);
        number += x.readAllStandardOutput();
    }
    ASSERT_TRUE(number.contains('\n')) << "Xvfb did not start";
    const auto run = other.quarvel(
        {}, u"1"_s,
        std::map<QString, QString>{{u"DISPLAY"_s, u":"_s + QString::fromLatin1(number.trimmed())},
                                   {u"QT_QPA_PLATFORM"_s, u"xcb"_s}});
    x.terminate();
    x.waitForFinished(10000);
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.errors);
    EXPECT_EQ(run.value(u"caption"_s), u"Tty"_s);
    const QStringList size = run.value(u"size"_s).split(u'x');
    ASSERT_EQ(size.size(), 2) << qPrintable(run.lines.join(u'\n'));
    EXPECT_GE(size[0].toInt(), 1000);
    EXPECT_GE(size[1].toInt(), 700);
}

// ------------------------------------------------------------------------------------------------
// A desktop that cannot take the launcher: the download completes, and the user hears that there
// is no launcher.
TEST(OfflineLifecycle, DownloadWithoutALauncherSaysSo)
{
    SampleCatalogue sample;
    ASSERT_TRUE(sample.fromDemo());
    ServerProcess server(sample.path());
    ASSERT_TRUE(server.isRunning()) << qPrintable(server.errorOutput());
    const QString desktop = gHome->desktop();
    ASSERT_TRUE(QDir(desktop).removeRecursively());
    ASSERT_TRUE(kxtest::writeFile(desktop, "not a folder"));
    const auto restore = qScopeGuard([&] {
        QFile::remove(desktop);
        QDir().mkpath(desktop);
    });
    AnswersInstalled ui;
    TestPage page(u"Senza"_s, server.baseUrl() + u"/index.htm"_s);
    auto v = startOnline(page);
    click(v.get(), "cmdDownload");
    EXPECT_EQ(ui.answers.texts(),
              (QStringList{u"Collegamento sul desktop non creato"_s, u"Download completato"_s}));
    EXPECT_EQ(setting(u"elenco"_s, u"attivo"_s), u"Senza"_s);
}

// ------------------------------------------------------------------------------------------------
// Crea Setup never fails in silence: a page without a setup program, a program the server does
// not have and a folder on a full disk each say what stopped it and which files are missing.
TEST(OfflineLifecycle, CreaSetupSaysWhatItCouldNotWrite)
{
    SampleCatalogue sample;
    ASSERT_TRUE(sample.fromDemo());
    ServerProcess server(sample.path());
    ASSERT_TRUE(server.isRunning()) << qPrintable(server.errorOutput());
    const QString title = sample.title();
    ASSERT_TRUE(sample.makeDataFolder(dataFolderOf(title)));
    ASSERT_GT(SettingsStore::RegisterCatalogue({title, dataFolderOf(title), u"0"_s, u"1"_s}), 0);
    const QString exe = u"Setup_"_s + title + u".exe"_s, archive = title + u".7z"_s;
    const struct
    {
        const char *what;
        QString href;
        bool fullDisk;
        QString why;
        QStringList missing;
    } cases[] = {
        {"no setup program",
         {},
         false,
         u"Il sito non offre un programma di setup.\n"_s,
         {exe, archive, u"vorn.ico"_s, u"autorun.inf"_s}},
        {"program not on the server",
         u"/dati/Absent.exe"_s,
         false,
         u"Il programma di setup non è stato scaricato.\n"_s,
         {exe, archive, u"vorn.ico"_s, u"autorun.inf"_s}},
        // The setup program fits, the archive does not.
        {"full disk",
         u"/dati/SetupQuarvel.exe"_s,
         true,
         {},
         {archive, u"vorn.ico"_s, u"autorun.inf"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir target;
        if (c.fullDisk &&
            QProcess::execute(u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"-o"_s, u"size=64k"_s, u"tmpfs"_s,
                                           target.path()}) != 0) {
            std::printf("no right to mount a small file system here: full disk not tried\n");
            continue;
        }
        const auto unmount = qScopeGuard([&] {
            if (c.fullDisk) QProcess::execute(u"umount"_s, {target.path()});
        });
        AnswersInstalled ui;
        ui.answers.folder = target.path();
        TestPage page(title, server.baseUrl() + u"/index.htm"_s);
        page.find(u"setup"_s)->href = c.href;
        auto v = startOnline(page);
        click(v.get(), "cmdSetup");
        EXPECT_EQ(ui.answers.texts(),
                  QStringList{c.why + u"File di setup non creati in ["_s + target.path() +
                              u"]: "_s + QString::number(c.missing.size()) + u'\n' +
                              c.missing.join(u'\n')});
        EXPECT_EQ(ui.answers.messages.at(0).style, kx::ui::Mb::Exclamation);
    }
}

// ------------------------------------------------------------------------------------------------
// The offline program searches and prints as the user who runs it, root included (the browser
// engine's sandbox cannot start as root), and the printed PDF takes that user's umask.
TEST(OfflineLifecycle, SearchAndPrintWhoeverRunsIt)
{
    SampleCatalogue sample;
    ASSERT_TRUE(sample.fromDemo());
    OtherUser other;
    const QString folder = other.data() + u"/Quarvel/Demo"_s;
    ASSERT_TRUE(sample.makeDataFolder(folder));
    {
        QSettings s(other.settingsFile(), QSettings::IniFormat);
        s.setValue(u"elenco/1"_s, u"Demo"_s);
        s.setValue(u"elenco/attivo"_s, u"Demo"_s);
        s.setValue(u"Demo/Percorso"_s, folder);
        s.setValue(u"Demo/Listino"_s, u"0"_s);
        s.setValue(u"Demo/Lingua"_s, u"1"_s);
    }
    const QString pdf = other.dir.filePath(u"sheet.pdf"_s);
    const mode_t before = ::umask(027);
    const auto run =
        other.quarvel({}, u"pages"_s,
                      std::map<QString, QString>{
                          {u"QT_QPA_PLATFORM"_s, u"offscreen"_s},
                          // The program decides about the sandbox as it would on a desktop.
                          {u"QTWEBENGINE_DISABLE_SANDBOX"_s, {}},
                          // Fusion's widget animations crash Qt's offscreen platform when a modal
                          // window closes over a main window (not so under X, where it was tried).
                          {u"QT_STYLE_OVERRIDE"_s, u"windows"_s},
                          {u"KX_QUARVEL_SELFTEST_PDF"_s, pdf}});
    ::umask(before);
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.errors.right(3000));
    EXPECT_EQ(run.value(u"search-caption"_s), u"Cerca - Ricambi (Demo)"_s)
        << qPrintable(run.lines.join(u'\n'));
    EXPECT_EQ(run.value(u"print-caption"_s), u"Stampa - Ricambi (Demo)"_s);
    ASSERT_EQ(run.value(u"printed"_s), pdf);
    EXPECT_EQ(QFile::permissions(pdf), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ReadUser | QFileDevice::WriteUser |
                                           QFileDevice::ReadGroup);
    // The drawing, on one sheet.
    const QList<PdfSheet> sheets = ReadPdfSheets(pdf);
    ASSERT_EQ(sheets.size(), 1);
    EXPECT_GT(sheets[0].inkShare(sheets[0].picture.rect()), 0.01);
}

int main(int argc, char **argv)
{
    TempHome home;
    gHome = &home;
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
