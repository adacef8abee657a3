// Download all of a 1 000-drawing catalogue from kestrix-server (first run into an empty data
// folder, second run with nothing changed) against curl fetching the same lists and files with
// four transfers at once, both straight from the local server or both through the latency proxy
// (bench/link/latency_proxy.py: a delay each way and a bandwidth limit); and quarvel's time from
// start to a filled drawing list on the demo catalogue, offline.
//
//   bench_offline [--drawings N] [--rounds R] [--delay-ms ONE_WAY] [--rate-mbit M]
//                 [--picture-size normal|small] [--connections C] [--archives]
//                 [--no-file-list]
//
// --no-file-list has the server refuse the file list (ELENCOFILE), as one that does not know it:
// download all then asks about the files one by one, as it did before the list.
// --archives puts a 7-Zip archive of every file beside it on the server, so that download all
// takes the archive route for each (curl still fetches the plain files).
#include "TestSupport.h"
#include "control/core/HostPage.h"
#include "control/data/xmlRecordset.h"
#include "control/link/xHttp.h"
#include "control/ui/UiServices.h"
#include "control/xRicambi.h"
#include "programs/HeapReuse.h"
#include "programs/XmlMemoryPool.h"
#include "util/MUtil.h"
#include "util/SettingsStore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

class Answers : public kx::ui::UiServices
{
public:
    QStringList messages;
    int messageBox(QWidget *, const QString &text, int style, const QString &) override
    {
        messages << text;
        return (style & 7) == kx::ui::Mb::YesNo ? kx::ui::Mb::AnswerYes : kx::ui::Mb::AnswerOK;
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

// The latency proxy in front of `target`; its address, or "" when it did not start.
QString startProxy(QProcess &proxy, const QString &target, double delayMs, double rateMbit)
{
    proxy.start(u"python3"_s,
                {kxtest::sourceDir() + u"/bench/link/latency_proxy.py"_s, u"--target"_s,
                 QUrl(target).authority(), u"--delay-ms"_s, QString::number(delayMs),
                 u"--rate-mbit"_s, QString::number(rateMbit)});
    QByteArray line;
    while (!line.contains('\n') && proxy.waitForReadyRead(30000))
        line += proxy.readAllStandardOutput();
    line = line.trimmed();
    if (!line.startsWith("PORT ")) {
        std::fprintf(stderr, "proxy: %s %s\n", line.constData(),
                     proxy.readAllStandardError().constData());
        return {};
    }
    return u"http://127.0.0.1:"_s + QString::fromLatin1(line.mid(5));
}

// curl with four transfers at once: the four list commands, then every file, into `out`.
double curlParallel(const QString &base, const QStringList &names, const QString &out)
{
    xHttp link;
    QString config;
    const QStringList lists[] = {{u"ARTICOLI"_s, u"LISTINO"_s, u"0"_s},
                                 {u"IMMAGINI"_s},
                                 {u"ASSIEMI"_s, u"LISTINO"_s, u"0"_s},
                                 {u"ELENCOIMMAGINI"_s}};
    int k = 0;
    for (const QStringList &l : lists) {
        const QString body = out + u"/request"_s + QString::number(k) + u".xml"_s;
        QFile f(body);
        if (f.open(QIODevice::WriteOnly)) f.write(link.RequestDocument(l[0], l.mid(1)));
        config += u"url = \""_s + base + u"/gestione.aspx\"\ndata-binary = \"@"_s + body +
                  u"\"\nheader = \"Content-Type: text/xml\"\noutput = \""_s + out + u"/list"_s +
                  QString::number(k++) + u".xml\"\nnext\n"_s;
    }
    for (const QString &n : names)
        config += u"url = \""_s + base + u"/dati/"_s + n.toUpper() + u"\"\noutput = \""_s + out +
                  u'/' + n + u"\"\n"_s;
    QFile cfg(out + u"/curl.cfg"_s);
    if (cfg.open(QIODevice::WriteOnly)) cfg.write(config.toUtf8());
    cfg.close();
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(u"curl"_s,
            {u"-s"_s, u"--parallel"_s, u"--parallel-max"_s, u"4"_s, u"-K"_s, cfg.fileName()});
    p.waitForFinished(600000);
    return msSince(t);
}

// A 7-Zip archive NAME.7z holding NAME beside every file of `folder`.
bool archiveEveryFile(const QString &folder)
{
    QElapsedTimer t;
    t.start();
    const QStringList names = QDir(folder).entryList(QDir::Files);
    for (const QString &n : names) {
        QProcess p;
        p.setWorkingDirectory(folder);
        p.start(MUtil::SevenZipProgram(), {u"a"_s, u"-t7z"_s, u"-bd"_s, n + u".7z"_s, n});
        if (!p.waitForFinished(60000) || p.exitCode() != 0) return false;
    }
    std::printf("%lld archives made in %.0f ms\n", qsizetype(names.size()), msSince(t));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // Set up as the host programs are.
    kxprog::KeepFreedMemoryForReuse();
    kxprog::UseXmlMemoryPool();
    kxtest::TempHome home;
    QApplication app(argc, argv);
    int drawings = 1000, rounds = 3, connections = 4;
    double delayMs = 0, rateMbit = 0;
    QString pictureSize = u"small"_s;
    const QStringList args = QApplication::arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == u"--drawings"_s)
            drawings = args[i + 1].toInt();
        else if (args[i] == u"--rounds"_s)
            rounds = args[i + 1].toInt();
        else if (args[i] == u"--delay-ms"_s)
            delayMs = args[i + 1].toDouble();
        else if (args[i] == u"--rate-mbit"_s)
            rateMbit = args[i + 1].toDouble();
        else if (args[i] == u"--picture-size"_s)
            pictureSize = args[i + 1];
        else if (args[i] == u"--connections"_s)
            connections = args[i + 1].toInt();
    }
    const bool archives = args.contains(u"--archives"_s);
    SettingsStore::SaveSetting(SettingsStore::App, u"rete"_s, u"connessioni"_s,
                               QString::number(connections));
    Answers answers;
    kx::ui::setUiServices(&answers);

    kxtest::SampleCatalogue sample;
    QElapsedTimer gen;
    gen.start();
    if (!sample.generate({u"--drawings"_s, QString::number(drawings), u"--picture-size"_s,
                          pictureSize, u"--distinct-pictures"_s, QString::number(drawings),
                          u"--quality"_s, u"70"_s, u"--quiet"_s})) {
        std::fprintf(stderr, "kestrix-sample failed\n");
        return 1;
    }
    std::printf("catalogue of %d drawings written in %.0f ms\n", drawings, msSince(gen));
    if (archives && !archiveEveryFile(sample.path() + u"/dati"_s)) {
        std::fprintf(stderr, "the archives could not be made\n");
        return 1;
    }
    const bool noFileList = args.contains(u"--no-file-list"_s);
    kxtest::ServerProcess server(sample.path(),
                                 noFileList ? QStringList{u"--fault"_s, u"refuse:ELENCOFILE"_s}
                                            : QStringList{});
    if (noFileList) std::printf("the server refuses the file list\n");
    if (!server.isRunning()) {
        std::fprintf(stderr, "kestrix-server did not start\n");
        return 1;
    }
    const QString title = sample.title();
    QProcess proxy;
    QString base = server.baseUrl();
    if (delayMs > 0 || rateMbit > 0) {
        base = startProxy(proxy, base, delayMs, rateMbit);
        if (base.isEmpty()) {
            std::fprintf(stderr, "the latency proxy did not start\n");
            return 1;
        }
        std::printf("through the proxy: %.1f ms each way, %.0f Mbit/s\n", delayMs, rateMbit);
    }

    std::vector<double> first, second, curl;
    qint64 bytes = 0;
    int files = 0;
    for (int round = 0; round < rounds; ++round) {
        // A fresh data folder for the first run.
        QDir(home.dataHome() + u"/Quarvel"_s).removeRecursively();
        Page page(title, base + u"/"_s);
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

        // The same lists and files with curl, four transfers at once.
        const QString folder = MUtil::context().DataFolder;
        xmlRecordset menu;
        menu.Carica(MUtil::ReadTextFile(folder + u"/menu.xml"_s));
        QStringList names{u"null.jpg"_s,   u"stile.css"_s, u"ricerca.htm"_s, u"dettaglio.htm"_s,
                          u"stampa.htm"_s, u"logo.bmp"_s,  u"helpit.pdf"_s,  u"vorn.ico"_s};
        for (int i = 0; i < menu.nrRighe(); ++i) {
            menu.riga = i;
            const QString n = menu.GetCampo(u"IMMAGINE"_s).trimmed();
            if (!names.contains(n)) names << n;
        }
        QTemporaryDir out;
        files = int(names.size());
        bytes = 0;
        curl.push_back(curlParallel(base, names, out.path()));
        for (const QString &n : names)
            bytes += QFileInfo(out.filePath(n)).size();
    }

    if (proxy.state() != QProcess::NotRunning) {
        proxy.terminate();
        proxy.waitForFinished(5000);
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
    std::printf("curl --parallel-max 4:    median %.0f ms\n", median(curl));
    std::printf(
        "first / curl = %.2fx (target <= 1.2x); second / first = %.1f %% (target <= 10 %%)\n",
        median(first) / median(curl), 100.0 * median(second) / median(first));
    std::printf("quarvel offline on the demo: tree filled at %.0f ms after start, window shown "
                "at %.0f ms, process %.0f ms (median of %zu)\n",
                median(treeMs), median(shownMs), median(wallMs), wallMs.size());
    return 0;
}
