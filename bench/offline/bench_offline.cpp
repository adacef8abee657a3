// Download all of a 1 000-drawing catalogue from a local kestrix-server (first run into an empty
// data folder, second run with nothing changed) against a plain loop of curl over the same files,
// and quarvel's time from start to a filled drawing list on the demo catalogue, offline.
//
//   bench_offline [--drawings N] [--rounds R]
#include "TestSupport.h"
#include "control/core/HostPage.h"
#include "control/data/XmlMemoryPool.h"
#include "control/data/xmlRecordset.h"
#include "control/ui/UiServices.h"
#include "control/xRicambi.h"
#include "util/HeapReuse.h"
#include "util/MUtil.h"
#include "util/SettingsStore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

class Answers : public MUtil::UiServices
{
public:
    QStringList messages;
    int messageBox(QWidget *, const QString &text, int style, const QString &) override
    {
        messages << text;
        return (style & 7) == MUtil::Mb::YesNo ? MUtil::Mb::AnswerYes : MUtil::Mb::AnswerOK;
    }
    QString browseForFolder(const QString &, QWidget *, const QString &) override { return {}; }
};

class Page : public kx::HostPage
{
public:
    Page(QString t, QString u) : mTitle(std::move(t)), mUrl(std::move(u)) {}
    std::optional<QString> title() override { return mTitle; }
    std::optional<QString> url() override { return mUrl; }
    bool recalc() override { return true; }
    std::optional<int> childCount() override { return 0; }
    std::optional<QString> childId(int) override { return std::nullopt; }
    bool setChildValue(int, const QString &) override { return false; }
    bool clickChild(int) override { return false; }
    bool hideChild(int) override { return false; }
    std::optional<QString> childHref(int) override { return std::nullopt; }

private:
    QString mTitle, mUrl;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double msSince(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    // Set up as the host programs are.
    kx::KeepFreedMemoryForReuse();
    kx::UseXmlMemoryPool();
    kxtest::TempHome home;
    QApplication app(argc, argv);
    int drawings = 1000, rounds = 3;
    const QStringList args = QApplication::arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == u"--drawings"_s)
            drawings = args[i + 1].toInt();
        else if (args[i] == u"--rounds"_s)
            rounds = args[i + 1].toInt();
    }
    Answers answers;
    MUtil::setUiServices(&answers);

    kxtest::SampleCatalogue sample;
    QElapsedTimer gen;
    gen.start();
    if (!sample.generate({u"--drawings"_s, QString::number(drawings), u"--picture-size"_s,
                          u"small"_s, u"--distinct-pictures"_s, QString::number(drawings),
                          u"--quality"_s, u"70"_s, u"--quiet"_s})) {
        std::fprintf(stderr, "kestrix-sample failed\n");
        return 1;
    }
    std::printf("catalogue of %d drawings written in %.0f ms\n", drawings, msSince(gen));
    kxtest::ServerProcess server(sample.path());
    if (!server.isRunning()) {
        std::fprintf(stderr, "kestrix-server did not start\n");
        return 1;
    }
    const QString title = sample.title();

    std::vector<double> first, second, curl;
    qint64 bytes = 0;
    int files = 0;
    for (int round = 0; round < rounds; ++round) {
        // A fresh data folder for the first run.
        QDir(home.dataHome() + u"/Quarvel"_s).removeRecursively();
        Page page(title, server.baseUrl() + u"/"_s);
        xRicambi v;
        v.setHostPage(&page);
        v.show();
        v.readProperties(QVariantMap{{u"Listino"_s, u"0"_s}, {u"Offline"_s, u"false"_s}});
        auto *button = v.findChild<QToolButton *>(u"cmdDownload"_s);
        for (int run = 0; run < 2; ++run) {
            answers.messages.clear();
            QElapsedTimer t;
            t.start();
            button->click();
            (run == 0 ? first : second).push_back(msSince(t));
            if (answers.messages.value(1) != u"Download completato"_s)
                std::fprintf(stderr, "run %d: %s\n", run,
                             qUtf8Printable(answers.messages.join(u" | "_s)));
        }

        // The same files with a plain loop of curl, one process per file.
        const QString folder = MUtil::context().DataFolder;
        xmlRecordset menu;
        menu.Carica(MUtil::ReadTextFile(folder + u"/menu.xml"_s));
        QStringList names{u"null.jpg"_s,   u"stile.css"_s, u"ricerca.htm"_s, u"dettaglio.htm"_s,
                          u"stampa.htm"_s, u"logo.bmp"_s,  u"helpit.pdf"_s,  u"vorn.ico"_s};
        for (int i = 0; i < menu.nrRighe(); ++i) {
            menu.riga = i;
            names << menu.GetCampo(u"IMMAGINE"_s).trimmed();
        }
        QTemporaryDir out;
        files = int(names.size());
        bytes = 0;
        QElapsedTimer t;
        t.start();
        for (const QString &n : names) {
            QProcess p;
            p.start(u"curl"_s, {u"-s"_s, u"-f"_s, u"-o"_s, out.filePath(n),
                                server.baseUrl() + u"/dati/"_s + n});
            p.waitForFinished(60000);
        }
        curl.push_back(msSince(t));
        for (const QString &n : names)
            bytes += QFileInfo(out.filePath(n)).size();
    }

    // quarvel offline on the demo catalogue: start to a filled drawing list.
    kxtest::SampleCatalogue demo;
    std::vector<double> treeMs, shownMs, wallMs;
    if (demo.fromDemo()) {
        const QString name = demo.title();
        const QString folder = home.dataHome() + u"/Quarvel/"_s + name;
        demo.makeDataFolder(folder);
        SettingsStore::RegisterCatalogue({name, folder, u"0"_s, u"1"_s});
        for (int i = 0; i < 5; ++i) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(u"KX_QUARVEL_SELFTEST"_s, u"1"_s);
            env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
            p.setProcessEnvironment(env);
            QElapsedTimer t;
            t.start();
            p.start(kxtest::programPath(u"quarvel"_s), {});
            p.waitForFinished(60000);
            wallMs.push_back(msSince(t));
            for (const QString &l : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n')) {
                if (l.startsWith(u"tree-ms="_s)) treeMs.push_back(l.mid(8).toDouble());
                if (l.startsWith(u"shown-ms="_s)) shownMs.push_back(l.mid(9).toDouble());
            }
        }
    }

    std::printf("files per run: %d (%.1f MB)\n", files, double(bytes) / 1e6);
    std::printf("download all, first run:  median %.0f ms over %d rounds\n", median(first), rounds);
    std::printf("download all, second run: median %.0f ms\n", median(second));
    std::printf("curl loop, same files:    median %.0f ms\n", median(curl));
    std::printf("first / curl = %.2fx (target <= 2x); second / first = %.1f %% (target <= 10 %%)\n",
                median(first) / median(curl), 100.0 * median(second) / median(first));
    std::printf("quarvel offline on the demo: tree filled at %.0f ms after start, window shown "
                "at %.0f ms, process %.0f ms (median of %zu)\n",
                median(treeMs), median(shownMs), median(wallMs), wallMs.size());
    return 0;
}
