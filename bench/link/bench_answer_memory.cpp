// Peak memory of one command answer: a list of about 400 MB received by the link (xHttp
// RichiediDati) sent plain, gzip and zstd, each asked by a process of its own so that its peak
// resident size is that one answer's. The answers come from bench/link/answer_server.py in a
// process of its own; they are packed with the gzip and zstd programs.
//
//   bench_answer_memory [--mb N]           writes the answers, serves them, asks each
//   bench_answer_memory --ask URL [--max-mb M]   one answer (what the driver starts)
#include "TestSupport.h"
#include "control/link/xHttp.h"
#include "util/MUtil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Peak resident size of the whole process so far. On Linux, getrusage reports ru_maxrss in
// kilobytes. Each answer is asked by a process of its own, so this is start-up memory plus that
// one answer.
long peakKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Resident size now, from the second field of /proc/self/statm, which counts pages. Each page is
// counted as 4 KB. Returns 0 when the file cannot be opened or has fewer than two fields.
long currentKb()
{
    QFile f(u"/proc/self/statm"_s);
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> v = f.readAll().split(' ');
    return v.size() > 1 ? v[1].toLong() * 4 : 0;
}

// Makes one request and prints a single line of key=value words that main's field lambda reads
// back. It always returns 0. A failure shows only as chars=0 and the error text.
int ask(const QString &url, int maxMb)
{
    xHttp link;
    link.AppUrl = url;
    link.TimeoutSeconds = 600;
    link.MaxAnswerMB = maxMb;
    // Taken before the request, so before-kb separates start-up memory from what the answer adds.
    const long before = currentKb();
    QElapsedTimer t;
    t.start();
    const QString dati = link.RichiediDati(u"ELENCOIMMAGINI"_s);
    // error= is printed last because its text may hold spaces. main keeps everything from "error="
    // to the end of the line.
    std::printf("ms=%lld chars=%lld before-kb=%ld peak-kb=%ld error=%s\n",
                static_cast<long long>(t.elapsed()), static_cast<long long>(dati.size()), before,
                peakKb(), qUtf8Printable(link.UltimoErrore));
    return 0;
}

// A list answer of about `mb` MB: drawing rows as the server sends them.
bool writeAnswer(const QString &path, qint64 mb)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?><RISPOSTA esito=\"1\" codice=\"0\" "
            "errore=\"\"><RISULTATO><DATI>");
    QByteArray chunk;
    // The loop tests the written size, which only grows when a chunk is written out. It therefore
    // stops right after a flush, with the file up to about 1 MB over the target (400 → 400,000,000
    // bytes by default).
    for (qint64 i = 0; f.size() < mb * 1000 * 1000; ++i) {
        // Zero-padded to seven digits (42 → "0000042"), so rows up to 9,999,999 all have the same
        // length.
        const QByteArray n = QByteArray::number(i).rightJustified(7, '0');
        chunk += "<R><CODICE>D" + n + "</CODICE><CAT>Riduttori</CAT><DES>Riduttore coassiale " + n +
                 " à €</DES><IMMAGINE>d" + n + ".jpg</IMMAGINE></R>";
        // Rows go out in blocks of just over 1,048,576 bytes rather than one write per row.
        if (chunk.size() > (1 << 20)) {
            f.write(chunk);
            chunk.clear();
        }
    }
    // The remainder after the last flush; it is empty when the loop ended on a flush.
    f.write(chunk);
    f.write("</DATI></RISULTATO></RISPOSTA>");
    return f.error() == QFile::NoError;
}

// QProcess::execute returns the exit code, or a negative value when the program cannot start or
// crashes. Only a clean exit counts as success.
bool pack(const QString &program, const QStringList &args)
{
    return QProcess::execute(program, args) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // Returns the argument after `name`. It falls back to `def` when the flag is absent or is the
    // last argument.
    auto value = [&args](const QString &name, const QString &def) {
        const qsizetype i = args.indexOf(name);
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : def;
    };
    // This is the child's route: it returns before any file, server or table is made.
    if (args.contains(u"--ask"_s))
        return ask(value(u"--ask"_s, QString()), value(u"--max-mb"_s, u"1024"_s).toInt());

    const qint64 mb = value(u"--mb"_s, u"400"_s).toLongLong();
    // The temporary folder, with answer, answer.gz and answer.zst (-k keeps the plain file), is
    // removed when main returns.
    QTemporaryDir dir;
    const QString plain = dir.filePath(u"answer"_s);
    if (!writeAnswer(plain, mb) || !pack(u"gzip"_s, {u"-k"_s, u"-1"_s, plain}) ||
        !pack(u"zstd"_s, {u"-q"_s, u"-k"_s, u"-3"_s, plain})) {
        std::fprintf(stderr, "the answers could not be written\n");
        return 1;
    }
    QProcess server;
    server.start(u"python3"_s,
                 {kxtest::sourceDir() + u"/bench/link/answer_server.py"_s, u"--dir"_s, dir.path()});
    // The server is expected to print its port as its first line within 10 s.
    if (!server.waitForReadyRead(10000)) {
        std::fprintf(stderr, "the answer server did not start\n");
        return 1;
    }
    const QString base = u"http://127.0.0.1:"_s + QString::fromLatin1(server.readLine().trimmed());
    const qint64 size = QFileInfo(plain).size();
    std::printf("answer: %.1f MB of XML\n", double(size) / 1e6);
    std::printf("| answer | on the wire | maxrisposta | time | peak resident | peak / answer | "
                "result |\n|---|---|---|---|---|---|---|\n");
    struct Run
    {
        const char *file;
        int maxMb;
    } runs[] = {{"answer", 1024}, {"answer.gz", 1024}, {"answer.zst", 1024}, {"answer.zst", 100}};
    for (const Run &r : runs) {
        QProcess p;
        p.start(QCoreApplication::applicationFilePath(),
                {u"--ask"_s, base + u'/' + QString::fromLatin1(r.file), u"--max-mb"_s,
                 QString::number(r.maxMb)});
        p.waitForFinished(-1);
        const QString out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        auto field = [&out](const char *key) {
            for (const QString &w : out.split(u' '))
                if (w.startsWith(QString::fromLatin1(key) + u'='))
                    return w.mid(int(strlen(key)) + 1);
            return QString();
        };
        // kB to MB. Peak / answer divides bytes by answer bytes: 800 MB peak over 400e6 bytes
        // gives 800·1048576/4e8 ≈ 2.10x.
        const double peakMb = field("peak-kb").toDouble() / 1024.0;
        const qint64 chars = field("chars").toLongLong();
        std::printf("| %s | %.1f MB | %d MB | %s ms | %.0f MB | %.2fx | %s |\n", r.file,
                    double(QFileInfo(dir.filePath(QString::fromLatin1(r.file))).size()) / 1e6,
                    r.maxMb, qUtf8Printable(field("ms")), peakMb,
                    peakMb * 1024 * 1024 / double(size),
                    chars > 0 ? "read" : qUtf8Printable(out.mid(out.indexOf(u"error=")) + u""_s));
        // Flushed so each row appears as soon as its child has finished.
        std::fflush(stdout);
    }
    server.kill();
    server.waitForFinished();
    return 0;
}
