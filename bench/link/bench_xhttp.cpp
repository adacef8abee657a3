// Offline answers from the kept lists (indexed lookup against the plain row scan), and fetching
// many new files from a local catalogue server against curl fetching the same files over one
// connection.
#include "control/link/xHttp.h"

#include "TestFiles.h"
#include "TestSupport.h"
#include "control/data/xmlRecordset.h"
#include "util/MUtil.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// Row counts of the generated articoli.xml and immagini.xml. Lookups index modulo these counts, so
// every asked code exists.
constexpr int kArticles = 200000;
constexpr int kDrawings = 20000;
constexpr int kCodesPerAnswer = 100;
// Number of 20 KB files served. Every fetch iteration asks for all of them.
constexpr int kFiles = 1000;

// Creates the application object only when none exists. Otherwise it returns the existing one.
// argc and argv are static because QCoreApplication keeps references to them for its whole life.
QCoreApplication &app()
{
    static int argc = 1;
    static char name[] = "bench_xhttp";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *a =
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    return a ? *a : *QCoreApplication::instance();
}

// A data folder with a big articoli.xml and immagini.xml.
struct OfflineData
{
    QTemporaryDir dir;
    OfflineData()
    {
        // Article i has code ART-i and price (i % 977).25; for example, i = 1000 gives 23.25.
        QByteArray a = "<DATI>";
        for (int i = 0; i < kArticles; ++i)
            a += "<R><COD>ART-" + QByteArray::number(i) + "</COD><DES>Guarnizione mod. " +
                 QByteArray::number(i) + "</DES><PR>" + QByteArray::number(i % 977) +
                 ".25</PR></R>\n";
        a += "</DATI>";
        kxtest::writeFile(dir.filePath(QStringLiteral("articoli.xml")), a);
        QByteArray m = "<DATI>";
        QByteArray memo;
        // Every drawing row carries the same 40-part memo, which makes each row of immagini.xml
        // large.
        for (int z = 0; z < 40; ++z)
            memo += "5,100;100,300;100,300;250,100;250,100;100,ART-" + QByteArray::number(z) + "|";
        for (int i = 0; i < kDrawings; ++i)
            m += "<R><CODICE>TAV-" + QByteArray::number(i) + "</CODICE><IMMAGINE>tav" +
                 QByteArray::number(i) + ".jpg</IMMAGINE><MEMO>" + memo + "</MEMO></R>\n";
        m += "</DATI>";
        kxtest::writeFile(dir.filePath(QStringLiteral("immagini.xml")), m);
    }
};

// Built on the first call and shared by every benchmark for the rest of the process, so the data
// is generated once.
OfflineData &offline()
{
    static OfflineData d;
    return d;
}

// Code k of a round is (round·7919 + k·1543) % 200000; round 1, k = 2 gives art-11005. The list
// ends with ';', so splitting it also yields an empty last piece.
QString codeList(int round)
{
    QString s;
    for (int k = 0; k < kCodesPerAnswer; ++k)
        s += QStringLiteral("art-%1;").arg((round * 7919 + k * 1543) % kArticles);
    return s;
}

void BM_OfflineElencoArticoli(benchmark::State &state)
{
    app();
    // The data folder is set before the link is made, so the offline link reads the generated
    // lists.
    MUtil::context().DataFolder = offline().dir.path();
    xHttp link;
    link.Offline = true;
    auto ask = [&](int round) {
        return link.RichiediDati(QStringLiteral("ELENCOARTICOLI"),
                                 {QStringLiteral("LISTINO"), QStringLiteral("0"),
                                  QStringLiteral("ARTICOLI"), codeList(round)});
    };
    QElapsedTimer first;
    first.start();
    // Round 0 is timed on its own as first_use_ms. The loop starts at round 1, so timed requests
    // ask different codes.
    ask(0); // first use: load and index
    state.counters["first_use_ms"] = double(first.nsecsElapsed()) / 1e6;
    int round = 1;
    qsizetype size = 0;
    for (auto _ : state)
        size = ask(round++).size();
    // Holds the size of the last answer only.
    state.counters["answer_chars"] = double(size);
}
BENCHMARK(BM_OfflineElencoArticoli)->Unit(benchmark::kMicrosecond);

// The same answer built by scanning the rows for each code.
void BM_ScanElencoArticoli(benchmark::State &state)
{
    // The file is loaded outside the loop, so only the per-code scans are timed.
    xmlRecordset rs;
    rs.CaricaFile(offline().dir.filePath(QStringLiteral("articoli.xml")));
    int round = 1;
    for (auto _ : state) {
        QString collected;
        for (const QString &piece : codeList(round++).split(u';')) {
            // A code already present between '>' and '<' in the collected text is not looked up
            // again.
            if (!collected.contains(u'>' + piece + u'<'))
                collected += rs.GetNodo(QStringLiteral("COD"), piece);
        }
        benchmark::DoNotOptimize(collected);
    }
}
// Five iterations only, as each one scans the 200,000 rows a hundred times.
BENCHMARK(BM_ScanElencoArticoli)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OfflineDatiImmagine(benchmark::State &state)
{
    app();
    MUtil::context().DataFolder = offline().dir.path();
    xHttp link;
    link.Offline = true;
    QElapsedTimer first;
    first.start();
    link.RichiediDati(QStringLiteral("DATIIMMAGINE"),
                      {QStringLiteral("CODICE"), QStringLiteral("TAV-0")});
    state.counters["first_use_ms"] = double(first.nsecsElapsed()) / 1e6;
    int i = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(link.RichiediDati(
            QStringLiteral("DATIIMMAGINE"),
            {QStringLiteral("CODICE"), QStringLiteral("tav-%1").arg((i * 7919) % kDrawings)}));
        ++i;
    }
}
BENCHMARK(BM_OfflineDatiImmagine)->Unit(benchmark::kMicrosecond);

void BM_ScanDatiImmagine(benchmark::State &state)
{
    xmlRecordset rs;
    rs.CaricaFile(offline().dir.filePath(QStringLiteral("immagini.xml")));
    int i = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rs.GetNodo(QStringLiteral("CODICE"),
                                            QStringLiteral("tav-%1").arg((i * 7919) % kDrawings)));
        ++i;
    }
}
BENCHMARK(BM_ScanDatiImmagine)->Unit(benchmark::kMicrosecond);

// --- file fetch ---------------------------------------------------------------------------------

struct Served
{
    kxtest::SampleCatalogue cat;
    std::unique_ptr<kxtest::ServerProcess> server;
    Served()
    {
        const QString c = cat.path();
        // The catalogue layout the server needs: a dati folder, a list folder, catalogue.ini and a
        // menu.
        QDir().mkpath(c + QStringLiteral("/dati"));
        QDir().mkpath(c + QStringLiteral("/lists/1"));
        kxtest::writeFile(c + QStringLiteral("/catalogue.ini"), "[catalogue]\ntitle=Bench\n");
        kxtest::writeFile(c + QStringLiteral("/lists/1/menu.xml"), "<DATI/>");
        const QByteArray body(20 * 1024, 'p'); // a small drawing
        for (int i = 0; i < kFiles; ++i)
            kxtest::writeFile(c + QStringLiteral("/dati/f%1.png").arg(i), body);
        // The server starts only after every file is written.
        server = std::make_unique<kxtest::ServerProcess>(c);
    }
};

Served &served()
{
    static Served s;
    return s;
}

void BM_GetFileNewFiles(benchmark::State &state)
{
    app();
    Served &s = served();
    if (!s.server->isRunning()) {
        state.SkipWithError("server did not start");
        return;
    }
    for (auto _ : state) {
        // A new empty data folder each iteration, so all 1000 GetFile calls find nothing local and
        // fetch every file.
        QTemporaryDir data;
        MUtil::context().DataFolder = data.path();
        xHttp link;
        link.AppUrl = s.server->baseUrl();
        int ok = 0;
        for (int i = 0; i < kFiles; ++i)
            ok += link.GetFile(QStringLiteral("f%1.png").arg(i), QString(), false) ? 1 : 0;
        // One failed fetch marks the whole run as an error.
        if (ok != kFiles) state.SkipWithError("a file was not fetched");
    }
    state.counters["files"] = kFiles;
}
// Five repetitions with wall time, since most of the work happens in the server process rather
// than on this thread.
BENCHMARK(BM_GetFileNewFiles)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

void BM_CurlSameFiles(benchmark::State &state)
{
    Served &s = served();
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty() || !s.server->isRunning()) {
        state.SkipWithError("curl or server missing");
        return;
    }
    for (auto _ : state) {
        QTemporaryDir data;
        // -f makes curl exit non-zero on an HTTP error status, which is checked after it finishes.
        QStringList args{QStringLiteral("-s"), QStringLiteral("-f")};
        for (int i = 0; i < kFiles; ++i)
            args << s.server->baseUrl() + QStringLiteral("/dati/F%1.PNG").arg(i)
                 << QStringLiteral("-o") << data.filePath(QStringLiteral("f%1.png").arg(i));
        QProcess p;
        // One curl process for all 1000 URLs on the same host, so curl can reuse one connection.
        p.start(curl, args);
        p.waitForFinished(-1);
        if (p.exitCode() != 0) state.SkipWithError("curl failed");
    }
    state.counters["files"] = kFiles;
}
BENCHMARK(BM_CurlSameFiles)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

} // namespace

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
