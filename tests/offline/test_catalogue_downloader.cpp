// Download all without a window, against kestrix-server on 127.0.0.1: the fixed order of steps
// and their progress, the registration, and what a run reports when lists, pictures or the
// whole server fail.
#include "MessageRecorder.h"
#include "TestSupport.h"
#include "control/CatalogueDownloader.h"
#include "control/data/xmlRecordset.h"
#include "control/link/xHttp.h"
#include "control/ui/UiServices.h"
#include "util/MUtil.h"
#include "util/SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <vector>

using namespace kxtest;
using namespace Qt::StringLiterals;

void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

TempHome *gHome = nullptr;

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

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

    Downloading(const QString &name, const ServerProcess &server)
        : folder(gHome->dataHome() + u"/Quarvel/"_s + name)
    {
        auto &ctx = MUtil::context();
        ctx.ProgName = name;
        ctx.DataFolder = folder;
        QDir().mkpath(folder);
        link.AppUrl = server.baseUrl();
        link.Offline = false;
    }
    kx::DownloadResult run()
    {
        steps.clear();
        kx::CatalogueDownloader d(link, {folder, MUtil::context().ProgName, u"0"_s, 1});
        return d.run([this](double p) { steps.push_back(p); });
    }
};

} // namespace

TEST(CatalogueDownloader, CopiesTheCatalogueInItsFixedOrderAndRegistersIt)
{
    SampleCatalogue sample;
    ASSERT_TRUE(sample.fromDemo());
    ServerProcess server(sample.path(), {u"--faults"_s}); // for its request log
    ASSERT_TRUE(server.isRunning()) << qPrintable(server.errorOutput());
    MessageRecorder ui;
    Downloading dl(u"Whole"_s, server);

    server.post(u"/__requests"_s, {});
    const kx::DownloadResult r = dl.run();
    EXPECT_TRUE(r.complete()) << qPrintable(r.failedFiles.join(u' '));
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
        EXPECT_EQ(readAll(dl.folder + u'/' + p), readAll(sample.path() + u"/dati/"_s + p))
            << qPrintable(p);
    for (const QString &f : kx::CatalogueDownloader::FixedFiles(u"helpit.pdf"_s))
        EXPECT_TRUE(QFile::exists(dl.folder + u'/' + f)) << qPrintable(f);

    std::vector<double> expected{1, 6, 8, 9, 10};
    for (int i = 0; i < n; ++i)
        expected.push_back(10.0 + double(i) / n * 90.0);
    EXPECT_EQ(dl.steps, expected);

    ASSERT_GT(r.registeredAs, 0);
    EXPECT_EQ(setting(u"elenco"_s, QString::number(r.registeredAs)), u"Whole"_s);
    EXPECT_EQ(setting(u"elenco"_s, u"attivo"_s), u"Whole"_s);
    EXPECT_EQ(setting(u"Whole"_s, u"Percorso"_s), dl.folder);
    const QString ini = dl.folder + u"/Whole.ini"_s;
    EXPECT_EQ(MUtil::ProfileRead(ini, u"infogen"_s, u"Lingua"_s), u"1"_s);
    EXPECT_EQ(MUtil::ProfileRead(ini, u"infogen"_s, u"Listino"_s), u"0"_s);

    // The same catalogue again keeps its entry; another takes the next one.
    EXPECT_EQ(dl.run().registeredAs, r.registeredAs);
    Downloading other(u"Second"_s, server);
    EXPECT_EQ(other.run().registeredAs, r.registeredAs + 1);
}

// A refused list or picture is named in the result and the rest still comes; the old list stays.
TEST(CatalogueDownloader, ReportsWhatFailedAndGoesOn)
{
    SampleCatalogue sample;
    ASSERT_TRUE(sample.fromDemo());
    ServerProcess server(sample.path(), {u"--faults"_s});
    ASSERT_TRUE(server.isRunning()) << qPrintable(server.errorOutput());
    MessageRecorder ui;
    Downloading dl(u"Partial"_s, server);
    ASSERT_TRUE(dl.run().complete());
    const QStringList pictures =
        fieldOf(MUtil::ReadTextFile(dl.folder + u"/menu.xml"_s), u"IMMAGINE"_s);
    const QByteArray articles = readAll(dl.folder + u"/articoli.xml"_s);

    const QString lost = pictures.at(1);
    QFile::remove(dl.folder + u'/' + lost);
    ASSERT_TRUE(server.setFaults(u"mode=refuse;path=ARTICOLI\nmode=500;path=/dati/"_s + lost));
    const kx::DownloadResult r = dl.run();
    EXPECT_TRUE(r.listsArrived);
    EXPECT_FALSE(r.complete());
    EXPECT_EQ(r.failedLists, QStringList{u"ARTICOLI"_s});
    EXPECT_EQ(r.failedFiles, QStringList{lost});
    EXPECT_TRUE(r.skippedFiles.isEmpty());
    EXPECT_EQ(setting(u"elenco"_s, QString::number(r.registeredAs)), u"Partial"_s);
    EXPECT_EQ(readAll(dl.folder + u"/articoli.xml"_s), articles);
    EXPECT_FALSE(QFile::exists(dl.folder + u'/' + lost));
    EXPECT_EQ(dl.steps.size(), size_t(5 + pictures.size()));
}

// The server stops half-way through the pictures: the rest is skipped, not tried one by one;
// then with no server at all nothing is fetched, written or registered.
TEST(CatalogueDownloader, ServerGoneHalfWayThenAltogether)
{
    SampleCatalogue sample;
    ASSERT_TRUE(sample.fromDemo());
    MessageRecorder ui;
    QStringList pictures;
    {
        ServerProcess server(sample.path(), {u"--fault"_s, u"stop:/dati/:20"_s});
        ASSERT_TRUE(server.isRunning()) << qPrintable(server.errorOutput());
        Downloading dl(u"Stopped"_s, server);
        const kx::DownloadResult r = dl.run();
        EXPECT_TRUE(server.waitForExit());
        pictures = fieldOf(MUtil::ReadTextFile(dl.folder + u"/menu.xml"_s), u"IMMAGINE"_s);
        EXPECT_TRUE(r.listsArrived);
        EXPECT_EQ(r.failedFiles.size(), 1) << qPrintable(r.failedFiles.join(u' '));
        EXPECT_FALSE(r.skippedFiles.isEmpty());
        EXPECT_EQ(r.failedFiles + r.skippedFiles, pictures.mid(pictures.indexOf(r.failedFiles[0])));
        EXPECT_EQ(setting(u"elenco"_s, QString::number(r.registeredAs)), u"Stopped"_s);
    }
    const QString folder = gHome->dataHome() + u"/Quarvel/Stopped"_s;
    const QByteArray menu = readAll(folder + u"/menu.xml"_s);
    SettingsStore::SaveSetting(SettingsStore::App, u"elenco"_s, u"attivo"_s, u"Other"_s);
    {
        ServerProcess server(sample.path());
        ASSERT_TRUE(server.isRunning());
        Downloading dl(u"Stopped"_s, server);
        server.stop();
        const kx::DownloadResult r = dl.run();
        EXPECT_FALSE(r.listsArrived);
        EXPECT_EQ(r.failedLists,
                  (QStringList{u"ARTICOLI"_s, u"IMMAGINI"_s, u"ASSIEMI"_s, u"ELENCOIMMAGINI"_s}));
        EXPECT_TRUE(r.failedFiles.isEmpty());
        EXPECT_EQ(r.registeredAs, 0);
        EXPECT_EQ(dl.steps, (std::vector<double>{1, 6, 8, 9}));
    }
    EXPECT_EQ(readAll(folder + u"/menu.xml"_s), menu);
    EXPECT_EQ(setting(u"elenco"_s, u"attivo"_s), u"Other"_s);
}

int main(int argc, char **argv)
{
    TempHome home;
    gHome = &home;
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
