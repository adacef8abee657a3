// Compressed answers cut short with a matching Content-Length: a file never replaces the good
// copy (files are asked for as stored, and one sent compressed anyway is refused and told), and
// a command answer is read only when its document ends.
#include "TestFiles.h"
#include "control/link/xHttp.h"

#include "util/MUtil.h"

#include "LinkTestFiles.h"

#include <gtest/gtest.h>

#include <brotli/encode.h>
#include <curl/curl.h>
#include <zlib.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace {

QCoreApplication &app()
{
    return kxtest::linkTestApp();
}

// --- encoders ---------------------------------------------------------------------------------

QByteArray zlibPacked(const QByteArray &in, int windowBits)
{
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    QByteArray out(int(deflateBound(&z, uLong(in.size()))) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    const int r = deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return r == Z_STREAM_END ? out : QByteArray();
}

QByteArray brotliPacked(const QByteArray &in)
{
    size_t size = BrotliEncoderMaxCompressedSize(size_t(in.size()));
    QByteArray out(qsizetype(size), '\0');
    if (!BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, size_t(in.size()),
                               reinterpret_cast<const uint8_t *>(in.constData()), &size,
                               reinterpret_cast<uint8_t *>(out.data())))
        return {};
    out.resize(qsizetype(size));
    return out;
}

// A zstd frame of one stored ("raw") block: a valid stream without an encoder at hand.
QByteArray zstdFrame(const QByteArray &in)
{
    auto le = [](quint32 v, int bytes) {
        QByteArray b;
        for (int i = 0; i < bytes; ++i)
            b += char((v >> (8 * i)) & 0xff);
        return b;
    };
    const quint32 size = quint32(in.size()); // below 128 KB: one block
    // Magic, then a descriptor: single segment, 4-byte content size, no checksum.
    return le(0xFD2FB528u, 4) + char(0xA0) + le(size, 4) + le((size << 3) | 1u, 3) + in;
}

struct Encoding
{
    const char *name;
    int curlFeature; // the libcurl feature that undoes it
    QByteArray (*pack)(const QByteArray &);
};
const Encoding kEncodings[] = {
    {"gzip", CURL_VERSION_LIBZ, [](const QByteArray &b) { return zlibPacked(b, 15 + 16); }},
    {"deflate", CURL_VERSION_LIBZ, [](const QByteArray &b) { return zlibPacked(b, 15); }},
    {"br", CURL_VERSION_BROTLI, brotliPacked},
    {"zstd", CURL_VERSION_ZSTD, zstdFrame},
};

bool curlUndoes(const Encoding &e)
{
    return (curl_version_info(CURLVERSION_NOW)->features & e.curlFeature) != 0;
}

// --- the server -------------------------------------------------------------------------------

// A server of the test's own on 127.0.0.1, in the test's thread (the link waits in an event
// loop). Every answer carries a Content-Length matching the bytes sent, then the connection
// closes. "FILEINFO" says every file is newer than any local copy; archives are missing.
class EncodingServer : public QObject
{
public:
    EncodingServer()
    {
        mServer.listen(QHostAddress::LocalHost, 0);
        connect(&mServer, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = mServer.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] { serve(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString baseUrl() const
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(mServer.serverPort());
    }

    // What GET /dati/<file> and POST /gestione.aspx answer: these bytes, under this encoding.
    void setFile(const QByteArray &encoding, const QByteArray &bytes) { mFile = {encoding, bytes}; }
    void setCommand(const QByteArray &encoding, const QByteArray &bytes)
    {
        mCommand = {encoding, bytes};
    }
    QList<QByteArray> heads;

private:
    struct Answer
    {
        QByteArray encoding;
        QByteArray bytes;
    };

    void serve(QTcpSocket *s)
    {
        QByteArray &in = mInput[s];
        in += s->readAll();
        const qsizetype headEnd = in.indexOf("\r\n\r\n");
        if (headEnd < 0) return;
        const QByteArray head = in.left(headEnd);
        qsizetype length = 0;
        for (const QByteArray &line : head.split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        if (in.size() < headEnd + 4 + length) return;
        mInput.remove(s);
        heads << head;
        const QByteArray target = head.split(' ').value(1).toUpper();
        QByteArray status = "200 OK";
        Answer a;
        if (head.startsWith("POST") && head.contains("FILEINFO")) {
            a.bytes = "<RISPOSTA esito=\"1\" codice=\"0\" errore=\"\"><RISULTATO>"
                      "<DATI>20991231235959</DATI></RISULTATO></RISPOSTA>";
        } else if (head.startsWith("POST")) {
            a = mCommand;
        } else if (target.endsWith(".7Z")) {
            status = "404 Not Found";
        } else {
            a = mFile;
        }
        QByteArray out = "HTTP/1.1 " + status +
                         "\r\nContent-Length: " + QByteArray::number(a.bytes.size()) +
                         "\r\nConnection: close\r\n";
        if (!a.encoding.isEmpty()) out += "Content-Encoding: " + a.encoding + "\r\n";
        s->write(out + "\r\n" + a.bytes);
        s->disconnectFromHost();
    }

    QTcpServer mServer;
    Answer mFile;
    Answer mCommand;
    QHash<QTcpSocket *, QByteArray> mInput;
};

// --- the tests --------------------------------------------------------------------------------

// Text that packs to a few KB, so that half of the packed bytes unpack to part of it.
QByteArray sampleText(const QByteArray &end)
{
    QByteArray text;
    for (int i = 0; i < 3000; ++i)
        text += QByteArray::number(i * 7919 % 100003) + ' ';
    return text + end;
}

QByteArray answerOf(const QByteArray &dati)
{
    return "<RISPOSTA esito=\"1\" codice=\"0\" errore=\"\"><RISULTATO>" + dati +
           "</RISULTATO></RISPOSTA>";
}

class CompressedAnswers : public ::testing::Test
{
protected:
    QCoreApplication &application = app(); // before the server's socket
    QTemporaryDir root;
    EncodingServer server;
    xHttp link;
    QList<int> errors;
    const QByteArray oldCopy = "the good copy the user already has";
    const QDateTime oldTime = QDateTime::currentDateTime().addDays(-3).addMSecs(-123);
    QString path;

    void SetUp() override
    {
        MUtil::context().DataFolder = root.path();
        path = root.filePath(QStringLiteral("tav1.jpg"));
        link.AppUrl = server.baseUrl();
        link.TimeoutSeconds = 5;
        QObject::connect(&link, &xHttp::OnFileError,
                         [this](int number, const QString &) { errors << number; });
    }

    void putOldCopy()
    {
        ASSERT_TRUE(kxtest::writeFile(path, oldCopy));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(oldTime, QFileDevice::FileModificationTime));
    }

    void expectOldCopy(const std::string &what)
    {
        EXPECT_EQ(kxtest::readFileOrMissing(path), oldCopy) << what;
        EXPECT_EQ(QFileInfo(path).lastModified(), oldTime) << what;
        const QStringList all =
            QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        EXPECT_EQ(all, QStringList{QStringLiteral("tav1.jpg")}) << what; // no temporary left
    }
};

TEST_F(CompressedAnswers, ACompressedFileNeverReplacesTheGoodCopy)
{
    const QByteArray picture = sampleText("end of the new picture");
    for (const Encoding &e : kEncodings) {
        const QByteArray packed = e.pack(picture);
        ASSERT_GT(packed.size(), 100) << e.name;
        // Cut in half, whole, or nothing at all: the link cannot tell which, so none is taken.
        const std::pair<const char *, QByteArray> sent[] = {
            {", cut in half", packed.left(packed.size() / 2)},
            {", whole", packed},
            {", empty", {}}};
        for (const auto &[how, bytes] : sent) {
            const std::string what =
                std::string(e.name) + how + (curlUndoes(e) ? "" : " (not undone by this libcurl)");
            server.setFile(e.name, bytes);
            // One file, forced: the failure is told to the owner.
            putOldCopy();
            errors.clear();
            EXPECT_FALSE(link.GetFile(QStringLiteral("tav1.jpg"), QString(), true)) << what;
            EXPECT_EQ(errors, QList<int>{1013}) << what;
            expectOldCopy(what);
            // Many at once, as download all fetches: told failed through the callback.
            link.Connections = 4;
            QList<int> failed;
            link.GetFiles({QStringLiteral("tav1.jpg")}, [&](int i, bool ok) {
                if (!ok) failed << i;
            });
            EXPECT_EQ(failed, QList<int>{0}) << what;
            expectOldCopy(what);
        }
    }
    // The same file sent as stored replaces the copy; it was asked for as stored.
    server.setFile(QByteArray(), picture);
    server.heads.clear();
    errors.clear();
    EXPECT_TRUE(link.GetFile(QStringLiteral("tav1.jpg"), QString(), true));
    EXPECT_EQ(kxtest::readFileOrMissing(path), picture);
    EXPECT_TRUE(errors.isEmpty()) << errors.size() << " errors";
    ASSERT_EQ(server.heads.size(), 1);
    EXPECT_TRUE(server.heads[0].split('\r').contains("\nAccept-Encoding: identity"))
        << server.heads[0].data();
}

TEST_F(CompressedAnswers, ACutCompressedCommandAnswerIsAFailure)
{
    const QByteArray dati = "<DATI>" + sampleText("last row") + "</DATI>";
    int covered = 0;
    for (const Encoding &e : kEncodings) {
        if (!curlUndoes(e)) continue;
        ++covered;
        const QByteArray packed = e.pack(answerOf(dati));
        server.setCommand(e.name, packed);
        EXPECT_EQ(link.RichiediDati(QStringLiteral("ELENCOIMMAGINI")).toUtf8(), dati) << e.name;
        EXPECT_EQ(link.UltimoErrore, QString()) << e.name;
        server.setCommand(e.name, packed.left(packed.size() / 2));
        EXPECT_EQ(link.RichiediDati(QStringLiteral("ELENCOIMMAGINI")), QString()) << e.name;
        EXPECT_FALSE(link.UltimoErrore.isEmpty()) << e.name;
    }
    // Commands ask for every encoding this libcurl undoes (this one undoes some).
    EXPECT_GT(covered, 0);
    ASSERT_FALSE(server.heads.isEmpty());
    EXPECT_TRUE(server.heads.last().contains("\r\nAccept-Encoding: "))
        << server.heads.last().data();
    EXPECT_FALSE(server.heads.last().contains("identity")) << server.heads.last().data();
}

} // namespace
