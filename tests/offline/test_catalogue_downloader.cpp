// Download all without a window, against kestrix-server on 127.0.0.1, one request at a time and
// several in flight: the fixed order of steps and their progress, the registration, and what a
// run reports when lists, pictures or the whole server fail.
#include "MessageRecorder.h"
#include "QtPrint.h"
#include "TestFiles.h"
#include "TestSupport.h"
#include "control/data/xmlRecordset.h"
#include "control/link/xHttp.h"
#include "control/tasks/CatalogueDownloader.h"
#include "control/ui/UiServices.h"
#include "util/MUtil.h"
#include "util/SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <vector>

using namespace kxtest;
using namespace Qt::StringLiterals;

namespace {

TempHome *gHome = nullptr;

QStringList fieldOf(const QString &markup, const QString &field)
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

QString setting(const QString &section, const QString &key)
{
    return SettingsStore::GetSetting(SettingsStore::App, section, key, u"<none>"_s);
}

// The link pointed at `server` for catalogue `name`, whose data folder is made.
struct Downloading
{
    QString folder;
    xHttp link;
    std::vector<double> steps;

    Downloading(const QString &name, const ServerProcess &server, int connections = 4)
        : folder(gHome->dataHome() + u"/Quarvel/"_s + name)
    {
        link.Connections = connections;
        auto &ctx = MUtil::context();
        ctx.ProgName = name;
        ctx.DataFolder = folder;
        QDir().mkpath(folder);
        link.AppUrl = server.baseUrl();
        link.Offline = false;
    }
    kx::tasks::DownloadResult run()
    {
        steps.clear();
        kx::tasks::CatalogueDownloader d(link, {folder, MUtil::context().ProgName, u"0"_s, 1});
        return d.run([this](double p) { steps.push_back(p); });
    }
};

} // namespace

// Each test runs with one request at a time and with four in flight.
class CatalogueDownloader : public ::testing::TestWithParam<int>
{
protected:
    QString named(const char *name) const
    {
        return QString::fromLatin1(name) + QString::number(GetParam());
    }
};

TEST_P(CatalogueDownloader, CopiesTheCatalogueInItsFixedOrderAndRegistersIt)
{
    SampleCatalogue sample;
    ASSERT_TRUE(sample.fromDemo());
    ServerProcess server(sample.path(), {u"--faults"_s}); // for its request log
    ASSERT_TRUE(server.isRunning()) << qPrintable(server.errorOutput());
    MessageRecorder ui;
    const QString name = named("Whole");
    Downloading dl(name, server, GetParam());

    server.post(u"/__requests"_s, {});
    const kx::tasks::DownloadResult r = dl.run();
    EXPECT_TRUE(r.complete()) << qPrintable(r.failedNames().join(u' '));
    EXPECT_TRUE(ui.texts.isEmpty()) << qPrintable(ui.texts.join(u'|'));

    // The lists first, in order, with the price list where it belongs.
    QStringList commands;
    for (const QByteArray &line : server.get(u"/__requests"_s).body.split('\n'))
        if (line.startsWith("POST /gestione.aspx ") && !line.endsWith(" FILEINFO"))
            commands << QString::fromUtf8(line.mid(20));
    ASSERT_GE(commands.size(), 4);
    EXPECT_EQ(commands.mid(0, 4),
              (QStringList{u"ARTICOLI"_s, u"IMMAGINI"_s, u"ASSIEMI"_s, u"ELENCOIMMAGINI"_s}));

    const QStringList pictures =
        fieldOf(MUtil::ReadTextFile(dl.folder + u"/menu.xml"_s), u"IMMAGINE"_s);
    const int n = int(pictures.size());
    ASSERT_GT(n, 4);
    for (const QString &p : pictures)
        EXPECT_EQ(kxtest::readFileOrMissing(dl.folder + u'/' + p),
                  kxtest::readFileOrMissing(sample.path() + u"/dati/"_s + p))
            << qPrintable(p);
    for (const QString &f : kx::tasks::CatalogueDownloader::FixedFiles(u"helpit.pdf"_s))
        EXPECT_TRUE(QFile::exists(dl.folder + u'/' + f)) << qPrintable(f);

    // The bar's steps whatever order the files ended in.
    std::vector<double> expected{1, 6, 8, 9, 10};
    for (int i = 0; i < n; ++i)
        expected.push_back(10.0 + double(i) / n * 90.0);
    EXPECT_EQ(dl.steps, expected);

    ASSERT_GT(r.registeredAs, 0);
    EXPECT_EQ(setting(u"elenco"_s, QString::number(r.registeredAs)), name);
    EXPECT_EQ(setting(u"elenco"_s, u"attivo"_s), name);
    EXPECT_EQ(setting(name, u"Percorso"_s), dl.folder);
    const QString ini = dl.folder + u'/' + name + u".ini"_s;
    EXPECT_EQ(MUtil::ProfileRead(ini, u"infogen"_s, u"Lingua"_s), u"1"_s);
    EXPECT_EQ(MUtil::ProfileRead(ini, u"infogen"_s, u"Listino"_s), u"0"_s);

    // The same catalogue again keeps its entry; another takes the next one. Nothing changed:
    // the lists and one file list are all it asks, no request per file.
    server.post(u"/__requests"_s, {});
    EXPECT_EQ(dl.run().registeredAs, r.registeredAs);
    EXPECT_EQ(dl.steps, expected);
    EXPECT_EQ(
        QString::fromUtf8(server.get(u"/__requests"_s).body).split(u'\n', Qt::SkipEmptyParts),
        (QStringList{u"POST /gestione.aspx ARTICOLI"_s, u"POST /gestione.aspx IMMAGINI"_s,
                     u"POST /gestione.aspx ASSIEMI"_s, u"POST /gestione.aspx ELENCOIMMAGINI"_s,
                     u"POST /gestione.aspx ELENCOFILE"_s}));
    Downloading other(named("Second"), server, GetParam());
    EXPECT_EQ(other.run().registeredAs, r.registeredAs + 1);
}

// Files that fail are named, each once, and every other file still comes; the catalogue whose
// lists all came is registered. A list that fails keeps its old file, every file is still
// tried, and the catalogue is not registered.
TEST_P(CatalogueDownloader, TriesEveryFileAndNamesThoseThatFailed)
{
    SampleCatalogue sample;
    ASSERT_TRUE(sample.fromDemo());
    ServerProcess server(sample.path(), {u"--faults"_s});
    ASSERT_TRUE(server.isRunning()) << qPrintable(server.errorOutput());
    MessageRecorder ui;
    const QString name = named("Partial");
    Downloading dl(name, server, GetParam());
    const QStringList pictures =
        fieldOf(MUtil::ReadTextFile(sample.path() + u"/lists/1/menu.xml"_s), u"IMMAGINE"_s);
    ASSERT_GT(pictures.size(), 6);

    // A cut fixed file, a picture that fails, one refused, one cut: the first, a middle and the
    // last of the drawing list among them.
    const QStringList lost{u"stile.css"_s, pictures.first(), pictures.at(3), pictures.last()};
    ASSERT_TRUE(server.setFaults(u"mode=cut;path=/dati/stile.css\n"
                                 "mode=500;path=/dati/"_s +
                                 lost[1] +
                                 u"\n"
                                 "mode=refuse;path=/dati/"_s +
                                 lost[2] +
                                 u"\n"
                                 "mode=cut;path=/dati/"_s +
                                 lost[3]));
    kx::tasks::DownloadResult r = dl.run();
    EXPECT_TRUE(r.failedLists.isEmpty());
    EXPECT_EQ(r.failedFiles, lost);
    EXPECT_EQ(r.failedNames(), lost);
    EXPECT_FALSE(r.complete());
    for (const QString &p : pictures) {
        if (lost.contains(p)) {
            EXPECT_FALSE(QFile::exists(dl.folder + u'/' + p)) << qPrintable(p);
        } else {
            EXPECT_EQ(kxtest::readFileOrMissing(dl.folder + u'/' + p),
                      kxtest::readFileOrMissing(sample.path() + u"/dati/"_s + p))
                << qPrintable(p);
        }
    }
    EXPECT_EQ(dl.steps.size(), size_t(5 + pictures.size()));
    EXPECT_EQ(setting(u"elenco"_s, QString::number(r.registeredAs)), name);
    EXPECT_TRUE(ui.texts.isEmpty()) << qPrintable(ui.texts.join(u'|'));
    const QStringList left = QDir(dl.folder).entryList(QDir::Hidden | QDir::Files);
    for (const QString &f : left)
        EXPECT_FALSE(f.startsWith(u'.')) << qPrintable(f);

    // A refused list: its old file stays, every file is still tried, nothing is registered.
    SettingsStore::SaveSetting(SettingsStore::App, u"elenco"_s, u"attivo"_s, u"Other"_s);
    const QByteArray articles = kxtest::readFileOrMissing(dl.folder + u"/articoli.xml"_s);
    ASSERT_TRUE(server.setFaults(u"mode=refuse;path=ARTICOLI"_s));
    r = dl.run();
    EXPECT_TRUE(r.listsArrived);
    EXPECT_EQ(r.failedLists, QStringList{u"ARTICOLI"_s});
    EXPECT_TRUE(r.failedFiles.isEmpty()) << qPrintable(r.failedFiles.join(u' '));
    EXPECT_EQ(r.failedNames(), QStringList{u"articoli.xml"_s});
    EXPECT_EQ(r.registeredAs, 0);
    EXPECT_EQ(setting(u"elenco"_s, u"attivo"_s), u"Other"_s);
    EXPECT_EQ(kxtest::readFileOrMissing(dl.folder + u"/articoli.xml"_s), articles);
    for (const QString &p : lost)
        EXPECT_EQ(kxtest::readFileOrMissing(dl.folder + u'/' + p),
                  kxtest::readFileOrMissing(sample.path() + u"/dati/"_s + p))
            << qPrintable(p);
}

// A valid list without rows replaces the old one; a malformed or cut answer never does.
TEST_P(CatalogueDownloader, EmptyListReplacesMalformedNever)
{
    SampleCatalogue sample;
    ASSERT_TRUE(sample.fromDemo());
    ServerProcess server(sample.path(), {u"--faults"_s});
    ASSERT_TRUE(server.isRunning()) << qPrintable(server.errorOutput());
    MessageRecorder ui;
    Downloading dl(named("Lists"), server, GetParam());
    ASSERT_TRUE(dl.run().complete());

    // The server's articles and assemblies are gone: the copies follow.
    const QString lists = sample.path() + u"/lists/1/"_s;
    for (const char *f : {"articoli-0.xml", "assiemi-0.xml"}) {
        QFile file(lists + QString::fromLatin1(f));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("<DATI/>");
    }
    kx::tasks::DownloadResult r = dl.run();
    EXPECT_TRUE(r.complete()) << qPrintable(r.failedNames().join(u' '));
    for (const char *f : {"/articoli.xml", "/assiemi.xml"}) {
        xmlRecordset rs;
        ASSERT_TRUE(rs.CaricaFile(dl.folder + QString::fromLatin1(f)));
        EXPECT_TRUE(rs.HasList()) << f;
        EXPECT_EQ(rs.nrRighe(), 0) << f;
    }

    // Answers that are no list: the lists already here stay, and the run says which failed.
    const QByteArray images = kxtest::readFileOrMissing(dl.folder + u"/immagini.xml"_s);
    const QByteArray menu = kxtest::readFileOrMissing(dl.folder + u"/menu.xml"_s);
    ASSERT_TRUE(
        server.setFaults(u"mode=malformed;path=IMMAGINI\nmode=truncated;path=ELENCOIMMAGINI"_s));
    r = dl.run();
    EXPECT_EQ(r.failedLists, (QStringList{u"IMMAGINI"_s, u"ELENCOIMMAGINI"_s}));
    EXPECT_EQ(r.failedNames(), (QStringList{u"immagini.xml"_s, u"menu.xml"_s}));
    EXPECT_EQ(r.registeredAs, 0);
    EXPECT_EQ(kxtest::readFileOrMissing(dl.folder + u"/immagini.xml"_s), images);
    EXPECT_EQ(kxtest::readFileOrMissing(dl.folder + u"/menu.xml"_s), menu);
    // The drawing list kept from before still names the pictures to fetch.
    EXPECT_EQ(dl.steps.size(), size_t(5 + fieldOf(QString::fromUtf8(menu), u"IMMAGINE"_s).size()));

    // An empty drawing list: the fixed files only, and the bar stops at 10.
    ASSERT_TRUE(server.setFaults(QString()));
    QFile file(lists + u"menu.xml"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("<DATI></DATI>");
    file.close();
    r = dl.run();
    EXPECT_TRUE(r.complete()) << qPrintable(r.failedNames().join(u' '));
    EXPECT_GT(r.registeredAs, 0);
    EXPECT_EQ(dl.steps, (std::vector<double>{1, 6, 8, 9, 10}));
    EXPECT_TRUE(fieldOf(MUtil::ReadTextFile(dl.folder + u"/menu.xml"_s), u"IMMAGINE"_s).isEmpty());
}

// The server stops half-way through the pictures: every remaining file is still tried and named;
// then with no server at all nothing is fetched, written or registered.
TEST_P(CatalogueDownloader, ServerGoneHalfWayThenAltogether)
{
    SampleCatalogue sample;
    ASSERT_TRUE(sample.fromDemo());
    MessageRecorder ui;
    const QString name = named("Stopped");
    {
        // One file request per file that is not yet here: ten of them is about half-way.
        ServerProcess server(sample.path(), {u"--fault"_s, u"stop:/dati/:10"_s});
        ASSERT_TRUE(server.isRunning()) << qPrintable(server.errorOutput());
        Downloading dl(name, server, GetParam());
        const kx::tasks::DownloadResult r = dl.run();
        EXPECT_TRUE(server.waitForExit());
        const QStringList pictures =
            fieldOf(MUtil::ReadTextFile(dl.folder + u"/menu.xml"_s), u"IMMAGINE"_s);
        EXPECT_TRUE(r.failedLists.isEmpty());
        ASSERT_FALSE(r.failedFiles.isEmpty());
        // Each picture either came whole or is named as failed.
        for (const QString &p : pictures) {
            const bool here = QFile::exists(dl.folder + u'/' + p);
            EXPECT_NE(here, r.failedFiles.contains(p)) << qPrintable(p);
            if (here) {
                EXPECT_EQ(kxtest::readFileOrMissing(dl.folder + u'/' + p),
                          kxtest::readFileOrMissing(sample.path() + u"/dati/"_s + p));
            }
        }
        EXPECT_EQ(r.failedFiles.last(), pictures.last());
        EXPECT_EQ(dl.steps.size(), size_t(5 + pictures.size()));
        EXPECT_EQ(setting(u"elenco"_s, QString::number(r.registeredAs)), name);
        EXPECT_TRUE(ui.texts.isEmpty()) << qPrintable(ui.texts.join(u'|'));
    }
    const QString folder = gHome->dataHome() + u"/Quarvel/"_s + name;
    const QByteArray menu = kxtest::readFileOrMissing(folder + u"/menu.xml"_s);
    SettingsStore::SaveSetting(SettingsStore::App, u"elenco"_s, u"attivo"_s, u"Other"_s);
    {
        ServerProcess server(sample.path());
        ASSERT_TRUE(server.isRunning());
        Downloading dl(name, server, GetParam());
        server.stop();
        const kx::tasks::DownloadResult r = dl.run();
        EXPECT_FALSE(r.listsArrived);
        EXPECT_EQ(r.failedLists,
                  (QStringList{u"ARTICOLI"_s, u"IMMAGINI"_s, u"ASSIEMI"_s, u"ELENCOIMMAGINI"_s}));
        EXPECT_TRUE(r.failedFiles.isEmpty());
        EXPECT_EQ(r.registeredAs, 0);
        EXPECT_EQ(dl.steps, (std::vector<double>{1, 6, 8, 9}));
    }
    EXPECT_EQ(kxtest::readFileOrMissing(folder + u"/menu.xml"_s), menu);
    EXPECT_EQ(setting(u"elenco"_s, u"attivo"_s), u"Other"_s);
}

// The data folder on a file system that fills up half-way: the files that did not fit are named,
// those that arrived are whole, and nothing half-written or staged is left behind. Needs the
// right to mount a small file system; skipped where there is none.
TEST_P(CatalogueDownloader, AFullDiskNamesTheFilesThatDidNotFit)
{
    SampleCatalogue sample;
    ASSERT_TRUE(sample.fromDemo());
    ServerProcess server(sample.path());
    ASSERT_TRUE(server.isRunning()) << qPrintable(server.errorOutput());
    MessageRecorder ui;
    Downloading dl(named("Full"), server, GetParam());
    // The lists (about 100 KB) fit, about half of the 2 MB of files do not.
    if (QProcess::execute(u"mount"_s,
                          {u"-t"_s, u"tmpfs"_s, u"-o"_s, u"size=1m"_s, u"tmpfs"_s, dl.folder}) != 0)
        GTEST_SKIP() << "no right to mount a small file system here";
    const auto unmount = qScopeGuard([&] { QProcess::execute(u"umount"_s, {dl.folder}); });

    const kx::tasks::DownloadResult r = dl.run();
    EXPECT_FALSE(r.complete());
    EXPECT_TRUE(r.failedLists.isEmpty()) << qPrintable(r.failedLists.join(u' '));
    EXPECT_FALSE(r.failedFiles.isEmpty());
    EXPECT_GT(r.registeredAs, 0); // every list arrived: the catalogue is usable for what it has
    EXPECT_TRUE(ui.texts.isEmpty()) << qPrintable(ui.texts.join(u'|'));

    QStringList wanted = kx::tasks::CatalogueDownloader::FixedFiles(u"helpit.pdf"_s);
    wanted += fieldOf(MUtil::ReadTextFile(dl.folder + u"/menu.xml"_s), u"IMMAGINE"_s);
    wanted.removeDuplicates();
    int arrived = 0;
    for (const QString &f : wanted) {
        const QString path = dl.folder + u'/' + f;
        const bool failed = r.failedFiles.contains(f);
        EXPECT_NE(QFile::exists(path), failed) << qPrintable(f);
        if (!failed) {
            ++arrived;
            EXPECT_EQ(kxtest::readFileOrMissing(path),
                      kxtest::readFileOrMissing(sample.path() + u"/dati/"_s + f))
                << qPrintable(f);
        }
    }
    EXPECT_GT(arrived, 0);
    const QStringList hidden =
        QDir(dl.folder)
            .entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot)
            .filter(QRegularExpression(u"^\\."_s));
    EXPECT_TRUE(hidden.isEmpty()) << qPrintable(hidden.join(u' '));
}

INSTANTIATE_TEST_SUITE_P(Connections, CatalogueDownloader, ::testing::Values(1, 4),
                         [](const auto &info) { return "x" + std::to_string(info.param); });

int main(int argc, char **argv)
{
    TempHome home;
    gHome = &home;
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
