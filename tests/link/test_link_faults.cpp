// The link against a server that misbehaves on purpose (dripping, endless, cut, failing, refusing,
// the application quitting mid-transfer, a certificate nobody vouches for): every case fails within
// the time-out, leaves the data folder exactly as it was, and the next good request works.
#include "TestFiles.h"
#include "control/link/xHttp.h"

#include "MisbehavingServer.h"
#include "util/MUtil.h"

#include "LinkTestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <map>

namespace {

using Mode = kxtest::MisbehavingServer::Mode;

QCoreApplication &app()
{
    return kxtest::linkTestApp();
}

// What the link's owner is told, in the words of the viewer's box.
struct MessageRecorder
{
    QStringList texts;
};

// Every entry of a folder (hidden ones too) with its content and modification time.
std::map<QString, std::pair<QByteArray, QDateTime>> snapshot(const QString &folder)
{
    std::map<QString, std::pair<QByteArray, QDateTime>> out;
    const QFileInfoList all =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &fi : all)
        out[fi.fileName()] = {kxtest::readFileOrMissing(fi.filePath()), fi.lastModified()};
    return out;
}

QByteArray answerOf(const QByteArray &dati)
{
    return "<RISPOSTA esito=\"1\" codice=\"0\" errore=\"\"><RISULTATO>" + dati +
           "</RISULTATO></RISPOSTA>";
}

class LinkFaults : public ::testing::Test
{
protected:
    QTemporaryDir root;
    QString data;
    MessageRecorder messages;
    xHttp link;
    kxtest::MisbehavingServer server;
    const QByteArray oldCopy = "the good copy the user already has";
    const QByteArray body = QByteArray(20000, 'n') + "end of the new file";

    void SetUp() override
    {
        app();
        data = root.filePath(QStringLiteral("data"));
        QDir().mkpath(data);
        ASSERT_TRUE(kxtest::writeFile(local(QStringLiteral("tav1.jpg")), oldCopy));
        QFile f(local(QStringLiteral("tav1.jpg")));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addDays(-3),
                                  QFileDevice::FileModificationTime));
        f.close();
        MUtil::context().DataFolder = data;
        QObject::connect(&link, &xHttp::OnFileError, [this](int n, const QString &what) {
            messages.texts << QStringLiteral("GETFILE: ") + QString::number(n) + u'-' + what;
        });
        link.AppUrl = server.baseUrl();
        link.TimeoutSeconds = 1;
        link.MaxAnswerMB = 1;
        server.answer(QStringLiteral("/dati/GOOD.JPG"), Mode::Ok, body);
        server.answer(QStringLiteral("/gestione.aspx"), Mode::Ok, answerOf("<DATI>ok</DATI>"));
    }

    QString local(const QString &name) const { return data + u'/' + name; }

    // The link still works: a good file and a good command right after a failure.
    void expectWorking(const char *what)
    {
        QFile::remove(local(QStringLiteral("good.jpg")));
        EXPECT_TRUE(link.GetFile(QStringLiteral("good.jpg"), QString(), true)) << what;
        EXPECT_EQ(kxtest::readFileOrMissing(local(QStringLiteral("good.jpg"))), body) << what;
        QFile::remove(local(QStringLiteral("good.jpg")));
        server.answer(QStringLiteral("/gestione.aspx"), Mode::Ok, answerOf("<DATI>ok</DATI>"));
        EXPECT_EQ(link.RichiediDati(QStringLiteral("ELENCOIMMAGINI")),
                  QStringLiteral("<DATI>ok</DATI>"))
            << what;
    }
};

// A port nobody listens on.
int closedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

struct BadCase
{
    const char *what;
    Mode mode;
    bool refused = false; // nobody listens at all
};
const BadCase kBadCases[] = {
    {"drip", Mode::Drip},
    {"endless body", Mode::Endless},
    {"cut with a length", Mode::CutWithLength},
    {"cut chunked body", Mode::CutChunked},
    {"500", Mode::Status500},
    {"200 KB header", Mode::HugeHeader},
    {"refused", Mode::Ok, true},
};

TEST_F(LinkFaults, AFailedFileLeavesTheDataFolderAsItWas)
{
    std::vector<BadCase> cases(std::begin(kBadCases), std::end(kBadCases));
    // Without a length or chunks, the end of the body cannot be told from a cut.
    cases.push_back({"ended by closing, no length", Mode::UntilClose});
    const auto before = snapshot(data);
    for (const BadCase &c : cases) {
        server.answer(QStringLiteral("/dati/TAV1.JPG"), c.mode, body);
        link.AppUrl =
            c.refused ? QStringLiteral("http://127.0.0.1:%1").arg(closedPort()) : server.baseUrl();
        messages.texts.clear();
        QElapsedTimer t;
        t.start();
        EXPECT_FALSE(link.GetFile(QStringLiteral("tav1.jpg"), QString(), true)) << c.what;
        EXPECT_LT(t.elapsed(), 10000) << c.what;
        EXPECT_EQ(snapshot(data), before) << c.what;
        // A failed transfer is told; a status other than 200 stays silent.
        EXPECT_EQ(messages.texts.size(), c.mode == Mode::Status500 ? 0 : 1) << c.what;
        for (const QString &m : messages.texts)
            EXPECT_TRUE(m.startsWith(QStringLiteral("GETFILE: "))) << m.toStdString();
        link.AppUrl = server.baseUrl();
        expectWorking(c.what);
    }
}

TEST_F(LinkFaults, AFailedCommandAnswersNothing)
{
    for (const BadCase &c : kBadCases) {
        server.answer(QStringLiteral("/gestione.aspx"), c.mode, answerOf("<DATI>x</DATI>"));
        link.AppUrl =
            c.refused ? QStringLiteral("http://127.0.0.1:%1").arg(closedPort()) : server.baseUrl();
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(link.RichiediDati(QStringLiteral("ELENCOIMMAGINI")), QString()) << c.what;
        EXPECT_LT(t.elapsed(), 10000) << c.what;
        EXPECT_TRUE(link.UltimoErrore.contains(QRegularExpression(QStringLiteral("^\\d+ - .+"))))
            << c.what << ": " << link.UltimoErrore.toStdString();
        link.AppUrl = server.baseUrl();
        expectWorking(c.what);
    }
    // The cap is the one that stopped the endless answer.
    server.answer(QStringLiteral("/gestione.aspx"), Mode::Endless);
    link.RichiediDati(QStringLiteral("ELENCOIMMAGINI"));
    EXPECT_TRUE(link.UltimoErrore.contains(QStringLiteral("larger than 1 MB")))
        << link.UltimoErrore.toStdString();
    // A header beyond what curl takes is named as such, not as memory running out.
    server.answer(QStringLiteral("/gestione.aspx"), Mode::HugeHeader, answerOf("<DATI>x</DATI>"));
    link.RichiediDati(QStringLiteral("ELENCOIMMAGINI"));
    EXPECT_TRUE(link.UltimoErrore.startsWith(QStringLiteral("1012 - answer header too large")))
        << link.UltimoErrore.toStdString();
    EXPECT_EQ(messages.texts, QStringList());
}

TEST_F(LinkFaults, GoodAnswersOfEveryFraming)
{
    const struct
    {
        const char *what;
        Mode mode;
    } cases[] = {{"length", Mode::Ok}, {"chunked", Mode::Chunked}, {"deflated", Mode::Deflated}};
    // A fetched file is for every user of the data folder: its mode follows the umask.
    const mode_t umaskWas = ::umask(022);
    const auto restore = qScopeGuard([umaskWas] { ::umask(umaskWas); });
    for (const auto &c : cases) {
        server.answer(QStringLiteral("/gestione.aspx"), c.mode, answerOf("<DATI>x</DATI>"));
        EXPECT_EQ(link.RichiediDati(QStringLiteral("X")), QStringLiteral("<DATI>x</DATI>"))
            << c.what;
        // Files are asked for as stored: one sent compressed is refused (test_compressed_answers).
        if (c.mode == Mode::Deflated) continue;
        server.answer(QStringLiteral("/dati/TAV1.JPG"), c.mode, body);
        EXPECT_TRUE(link.GetFile(QStringLiteral("tav1.jpg"), QString(), true)) << c.what;
        EXPECT_EQ(kxtest::readFileOrMissing(local(QStringLiteral("tav1.jpg"))), body) << c.what;
        // rw-r--r-- (the owner's flags repeat the user's: left out).
        EXPECT_EQ(QFileInfo(local(QStringLiteral("tav1.jpg"))).permissions() & 0x0fff,
                  QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ReadGroup |
                      QFileDevice::ReadOther)
            << c.what;
    }
    // A command answer ended by closing the connection is read (the XML shows a cut).
    server.answer(QStringLiteral("/gestione.aspx"), Mode::UntilClose, answerOf("<DATI>y</DATI>"));
    EXPECT_EQ(link.RichiediDati(QStringLiteral("X")), QStringLiteral("<DATI>y</DATI>"));
    // Commands ask for compressed answers; the connection is kept between requests.
    const QStringList heads = server.requests();
    ASSERT_FALSE(heads.isEmpty());
    EXPECT_TRUE(heads.first().contains(QStringLiteral("Accept-Encoding: ")))
        << heads.first().toStdString();
    EXPECT_FALSE(heads.first().contains(QStringLiteral("identity"))) << heads.first().toStdString();
    EXPECT_EQ(server.connections(), 1); // every request on the one kept connection
    EXPECT_EQ(messages.texts, QStringList());
}

TEST_F(LinkFaults, QuittingMidTransferKeepsTheOldCopy)
{
    server.answer(QStringLiteral("/dati/TAV1.JPG"), Mode::Hold, body);
    server.answer(QStringLiteral("/gestione.aspx"), Mode::Hold, answerOf("<DATI>x</DATI>"));
    link.TimeoutSeconds = 30;
    const auto before = snapshot(data);
    bool fetched = true;
    QString answer = QStringLiteral("unset");
    QElapsedTimer t;
    // The transfers run inside the application's own loop, which is told to quit meanwhile.
    QTimer::singleShot(0, [&] {
        t.start();
        fetched = link.GetFile(QStringLiteral("tav1.jpg"), QString(), true);
        // Once closing, a request gives up at once.
        answer = link.RichiediDati(QStringLiteral("ELENCOIMMAGINI"));
    });
    QTimer::singleShot(500, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    EXPECT_FALSE(fetched);
    EXPECT_EQ(answer, QString());
    EXPECT_TRUE(link.UltimoErrore.contains(QStringLiteral("interrupted")))
        << link.UltimoErrore.toStdString();
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_EQ(snapshot(data), before); // no temporary left, the old copy and its time kept
    EXPECT_EQ(messages.texts, QStringList());
    expectWorking("after the application's loop ended");
}

TEST(LinkAddresses, Ipv6LiteralAndProxyFromTheEnvironment)
{
    app();
    QTemporaryDir data;
    MUtil::context().DataFolder = data.path();
    xHttp link;
    link.TimeoutSeconds = 5;
    {
        kxtest::MisbehavingServer v6(true);
        ASSERT_NE(v6.port(), 0);
        v6.answer(QStringLiteral("/dati/A.TXT"), Mode::Ok, "over IPv6");
        link.AppUrl = v6.baseUrl();
        EXPECT_TRUE(link.GetFile(QStringLiteral("a.txt"), QString(), true));
        EXPECT_EQ(kxtest::readFileOrMissing(data.filePath(QStringLiteral("a.txt"))),
                  QByteArray("over IPv6"));
        ASSERT_EQ(v6.requests().size(), 1);
        EXPECT_TRUE(v6.requests()[0].contains(QStringLiteral("Host: [::1]:%1").arg(v6.port())))
            << v6.requests()[0].toStdString();
    }
    // A proxy named by http_proxy gets the request with the whole address.
    kxtest::MisbehavingServer proxy;
    proxy.answer(QStringLiteral("/dati/B.TXT"), Mode::Ok, "through the proxy");
    const QByteArray saved = qgetenv("http_proxy");
    const QByteArray savedNo = qgetenv("no_proxy");
    qputenv("http_proxy", proxy.baseUrl().toUtf8());
    qunsetenv("no_proxy");
    link.AppUrl = QStringLiteral("http://catalogue.invalid:8642");
    EXPECT_TRUE(link.GetFile(QStringLiteral("b.txt"), QString(), true));
    saved.isNull() ? qunsetenv("http_proxy") : qputenv("http_proxy", saved);
    if (!savedNo.isNull()) qputenv("no_proxy", savedNo);
    EXPECT_EQ(kxtest::readFileOrMissing(data.filePath(QStringLiteral("b.txt"))),
              QByteArray("through the proxy"));
    ASSERT_EQ(proxy.requests().size(), 1);
    EXPECT_TRUE(proxy.requests()[0].startsWith(
        QStringLiteral("GET http://catalogue.invalid:8642/dati/B.TXT HTTP/1.1")))
        << proxy.requests()[0].toStdString();
}

} // namespace

// A real TLS server whose certificate nobody vouches for: nothing is fetched from it, and the
// user is told why.
TEST_F(LinkFaults, AnUnverifiedCertificateIsRefused)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    ASSERT_FALSE(openssl.isEmpty()) << "openssl is needed for this test";
    const QString www = root.filePath(QStringLiteral("www"));
    QDir().mkpath(www + QStringLiteral("/dati"));
    ASSERT_TRUE(kxtest::writeFile(www + QStringLiteral("/dati/TAV1.JPG"), body));
    QProcess make;
    make.start(openssl,
               {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                QStringLiteral("-keyout"), root.filePath(QStringLiteral("key.pem")),
                QStringLiteral("-out"), root.filePath(QStringLiteral("cert.pem"))});
    ASSERT_TRUE(make.waitForFinished(60000) && make.exitCode() == 0);
    const int port = closedPort();
    QProcess tls;
    tls.setWorkingDirectory(www);
    tls.setStandardOutputFile(QProcess::nullDevice());
    tls.start(openssl,
              {QStringLiteral("s_server"), QStringLiteral("-quiet"), QStringLiteral("-accept"),
               QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("-cert"),
               root.filePath(QStringLiteral("cert.pem")), QStringLiteral("-key"),
               root.filePath(QStringLiteral("key.pem")), QStringLiteral("-WWW")});
    ASSERT_TRUE(tls.waitForStarted());
    bool listening = false;
    for (int i = 0; i < 100 && !listening; ++i) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(port));
        listening = probe.waitForConnected(100);
        if (!listening) QThread::msleep(50);
    }
    ASSERT_TRUE(listening);

    const auto before = snapshot(data);
    link.AppUrl = QStringLiteral("https://127.0.0.1:%1").arg(port);
    EXPECT_FALSE(link.GetFile(QStringLiteral("tav1.jpg"), QString(), true));
    EXPECT_EQ(snapshot(data), before);
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_TRUE(messages.texts[0].contains(QStringLiteral("certificate"), Qt::CaseInsensitive))
        << messages.texts[0].toStdString();
    EXPECT_EQ(link.RichiediDati(QStringLiteral("ELENCOIMMAGINI")), QString());
    tls.kill();
    tls.waitForFinished();
    link.AppUrl = server.baseUrl();
    expectWorking("after a refused certificate");
}
