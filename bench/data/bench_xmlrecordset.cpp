// Loading a big list and reading every field of every row, against `xmllint --noout` on the same
// file (a plain well-formedness parse by a mature C parser), measured in the same run.
#include "control/data/xmlRecordset.h"
#include "control/link/xHttp.h"
#include "programs/XmlMemoryPool.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

namespace {

const QStringList kFields = {QStringLiteral("COD"),  QStringLiteral("DES"),
                             QStringLiteral("PR"),   QStringLiteral("CAT"),
                             QStringLiteral("NOTA"), QStringLiteral("IMMAGINE"),
                             QStringLiteral("RIF"),  QStringLiteral("QTA")};

// The same 100 000-row list, in UTF-8 or as a catalogue made on Windows writes it (windows-1252
// bytes, no declaration); `answer` is the list as a command answer that declares its encoding.
struct Fixture
{
    QTemporaryDir dir;
    QString path;
    QByteArray answer;
    qint64 bytes = 0;

    explicit Fixture(bool windows1252)
    {
        path = dir.filePath(QStringLiteral("articoli.xml"));
        const QByteArray accent = windows1252 ? "\xe0 \x80" : "\xc3\xa0 \xe2\x82\xac";
        QByteArray xml = "<DATI>\n";
        xml.reserve(21 * 1024 * 1024);
        for (int i = 0; i < 100000; ++i) {
            const QByteArray n = QByteArray::number(i);
            xml += "<R><COD>ART-" + n +
                   "</COD><DES>Guarnizione coperchio valvola &amp; anello "
                   "di tenuta mod. " +
                   n + " per motore serie tre</DES><PR>" + QByteArray::number(i % 997) +
                   ".50</PR><CAT>Motore/Testata</CAT>"
                   "<NOTA>Verificare la compatibilit" +
                   accent + "</NOTA><IMMAGINE>tav" + n + ".jpg</IMMAGINE><RIF>" +
                   QByteArray::number(i % 60) + "</RIF><QTA>1</QTA></R>\n";
        }
        xml += "</DATI>\n";
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) f.write(xml);
        bytes = xml.size();
        answer = QByteArray("<?xml version=\"1.0\" encoding=\"") +
                 (windows1252 ? "windows-1252" : "UTF-8") +
                 "\"?><RISPOSTA e=\"1\" n=\"0\" t=\"\"><RISULTATO>" + xml +
                 "</RISULTATO></RISPOSTA>";
    }
};

Fixture &fixture()
{
    static Fixture f(false);
    return f;
}

Fixture &fixture1252()
{
    static Fixture f(true);
    return f;
}

// Every field of every row read, as the viewer reads a list; the characters read.
qint64 readEveryField(xmlRecordset &rs)
{
    qint64 chars = 0;
    const int n = rs.nrRighe();
    for (int i = 0; i < n; ++i) {
        rs.riga = i;
        for (const QString &name : kFields)
            chars += rs.GetCampo(name).size();
    }
    return chars;
}

// Whole-list timings: milliseconds of wall time over seven rounds, their summary only.
void Timed(benchmark::internal::Benchmark *b)
{
    b->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true)->UseRealTime();
}

void BM_LoadAndReadEveryField(benchmark::State &state)
{
    Fixture &fx = fixture();
    qint64 chars = 0;
    for (auto _ : state) {
        QFile f(fx.path);
        f.open(QIODevice::ReadOnly);
        xmlRecordset rs;
        rs.CaricaUtf8(f.readAll());
        chars += readEveryField(rs);
        benchmark::DoNotOptimize(chars);
        state.counters["rows"] = rs.nrRighe();
    }
    state.counters["MB"] = double(fx.bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_LoadAndReadEveryField)->Apply(Timed);

void BM_LoadFromTextAndReadEveryField(benchmark::State &state)
{
    Fixture &fx = fixture();
    QFile f(fx.path);
    f.open(QIODevice::ReadOnly);
    const QString text = QString::fromUtf8(f.readAll());
    qint64 chars = 0;
    for (auto _ : state) {
        xmlRecordset rs;
        rs.Carica(text);
        chars += readEveryField(rs);
        benchmark::DoNotOptimize(chars);
    }
}
void loadFileAndReadEveryField(benchmark::State &state, Fixture &fx)
{
    qint64 chars = 0;
    for (auto _ : state) {
        xmlRecordset rs;
        rs.CaricaFile(fx.path);
        chars += readEveryField(rs);
        benchmark::DoNotOptimize(chars);
        state.counters["rows"] = rs.nrRighe();
    }
    state.counters["MB"] = double(fx.bytes) / (1024.0 * 1024.0);
}

void BM_LoadFileAndReadEveryField(benchmark::State &state)
{
    loadFileAndReadEveryField(state, fixture());
}
BENCHMARK(BM_LoadFileAndReadEveryField)->Apply(Timed);

void BM_LoadFileAndReadEveryField1252(benchmark::State &state)
{
    loadFileAndReadEveryField(state, fixture1252());
}
BENCHMARK(BM_LoadFileAndReadEveryField1252)->Apply(Timed);

// A command answer of the whole list: the envelope read (decoded by its declaration) and the
// markup of DATI taken out, then loaded and every field read, as the viewer does online.
void answerAndReadEveryField(benchmark::State &state, Fixture &fx)
{
    qint64 chars = 0;
    for (auto _ : state) {
        QString error;
        const QString dati = xHttp::DatiOfAnswer(fx.answer, &error);
        xmlRecordset rs;
        rs.Carica(dati);
        chars += readEveryField(rs);
        benchmark::DoNotOptimize(chars);
        state.counters["rows"] = rs.nrRighe();
    }
}

void BM_AnswerAndReadEveryField(benchmark::State &state)
{
    answerAndReadEveryField(state, fixture());
}
BENCHMARK(BM_AnswerAndReadEveryField)->Apply(Timed);

void BM_AnswerAndReadEveryField1252(benchmark::State &state)
{
    answerAndReadEveryField(state, fixture1252());
}
BENCHMARK(BM_AnswerAndReadEveryField1252)->Apply(Timed);

void BM_LoadOnly(benchmark::State &state)
{
    Fixture &fx = fixture();
    for (auto _ : state) {
        xmlRecordset rs;
        rs.CaricaFile(fx.path);
        benchmark::DoNotOptimize(rs.nrRighe());
    }
}
BENCHMARK(BM_LoadOnly)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

BENCHMARK(BM_LoadFromTextAndReadEveryField)->Apply(Timed);

void BM_XmllintNoout(benchmark::State &state)
{
    Fixture &fx = fixture();
    const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    if (xmllint.isEmpty()) {
        state.SkipWithError("xmllint not installed");
        return;
    }
    for (auto _ : state) {
        QProcess p;
        p.start(xmllint, {QStringLiteral("--noout"), fx.path});
        p.waitForFinished(-1);
        if (p.exitCode() != 0) state.SkipWithError("xmllint failed");
    }
}
BENCHMARK(BM_XmllintNoout)->Apply(Timed);

void BM_GetNodoIndexedAfterFirstUse(benchmark::State &state)
{
    Fixture &fx = fixture();
    QFile f(fx.path);
    f.open(QIODevice::ReadOnly);
    xmlRecordset rs;
    rs.CaricaUtf8(f.readAll());
    rs.GetNodoIndexed(QStringLiteral("COD"), QStringLiteral("warm-up"));
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            rs.GetNodoIndexed(QStringLiteral("COD"), QStringLiteral("art-%1").arg(i)));
        i = (i + 7919) % 100000;
    }
}
BENCHMARK(BM_GetNodoIndexedAfterFirstUse)->Unit(benchmark::kMicrosecond);

} // namespace

// Set up as the host programs are: the parser's memory from the pool.
int main(int argc, char **argv)
{
    kxprog::UseXmlMemoryPool();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
