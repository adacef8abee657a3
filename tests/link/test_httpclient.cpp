// The plain-http client's reading of answers, byte for byte: each case is one raw answer played
// by a socket server in this thread.
#include "HttpClient.h"

#include <gtest/gtest.h>

#include <functional>

#include <QCoreApplication>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

QCoreApplication &app()
{
    static int argc = 1;
    static char name[] = "test_httpclient";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *a =
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    return a ? *a : *QCoreApplication::instance();
}

// Answers every request on a connection with the next raw answer; `close` drops the connection
// after writing it.
class RawServer : public QObject
{
public:
    struct Answer
    {
        QByteArray bytes;
        bool close = false;
    };
    QList<Answer> answers;
    // When set, every complete request is answered with what this makes of its body; an empty
    // answer drops the connection instead.
    std::function<QByteArray(const QByteArray &body)> echo;
    int connections = 0;
    QByteArray lastRequest;

    RawServer()
    {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                ++connections;
                auto buf = std::make_shared<QByteArray>();
                connect(s, &QTcpSocket::readyRead, this, [this, s, buf] {
                    *buf += s->readAll();
                    if (echo) {
                        answerEchoes(s, *buf);
                        return;
                    }
                    const qsizetype end = buf->indexOf("\r\n\r\n");
                    if (end < 0 || answers.isEmpty()) return;
                    lastRequest = buf->left(end + 4);
                    buf->clear();
                    const Answer a = answers.takeFirst();
                    s->write(a.bytes);
                    s->flush();
                    if (a.close) s->disconnectFromHost();
                });
            }
        });
    }
    void answerEchoes(QTcpSocket *s, QByteArray &buf)
    {
        for (;;) {
            const qsizetype end = buf.indexOf("\r\n\r\n");
            if (end < 0) return;
            const QByteArray head = buf.left(end).toLower();
            const qsizetype at = head.indexOf("content-length:");
            const qsizetype length =
                at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toInt();
            if (buf.size() < end + 4 + length) return;
            const QByteArray body = buf.mid(end + 4, length);
            buf.remove(0, end + 4 + length);
            const QByteArray answer = echo(body);
            if (answer.isEmpty()) {
                s->abort();
                return;
            }
            s->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(answer.size()) +
                     "\r\n\r\n" + answer);
        }
    }
    QUrl url(const char *path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2")
                        .arg(server.serverPort())
                        .arg(QString::fromLatin1(path)));
    }

private:
    QTcpServer server;
};

TEST(HttpClient, ReadsAnswersOfEveryFraming)
{
    app();
    struct Case
    {
        const char *what;
        QByteArray raw;
        bool close;
        int status;
        QByteArray body;
        bool incomplete;
    } cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, 200, "hello", false},
        {"chunked with extension and trailer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4;x=y\r\nwiki\r\n5\r\npedia\r\n"
         "0\r\nX-Trailer: 1\r\n\r\n",
         false, 200, "wikipedia", false},
        {"interim answer first",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 Not Found\r\n"
         "Content-Length: 3\r\n\r\nno!",
         false, 404, "no!", false},
        {"until the connection closes", "HTTP/1.0 200 OK\r\n\r\nall of it", true, 200, "all of it",
         false},
        {"cut short of its length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf", true, 200,
         "half", true},
        {"cut inside a chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nhal",
         true, 200, "hal", true},
        {"not HTTP", "SSH-2.0-x\r\n\r\n", true, 0, "", false},
    };
    for (const auto &c : cases) {
        RawServer server;
        server.answers << RawServer::Answer{c.raw, c.close};
        kx::HttpClient client;
        const auto r = client.request(server.url("/a"), "GET", {}, {}, 5000);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.body, c.body) << c.what;
        EXPECT_EQ(r.incomplete, c.incomplete) << c.what;
        EXPECT_EQ(r.errorCode != 0, c.incomplete || c.status == 0) << c.what;
    }
}

TEST(HttpClient, KeepsTheConnectionAndRecoversWhenTheServerDropsIt)
{
    app();
    RawServer server;
    const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    server.answers << RawServer::Answer{ok, false} << RawServer::Answer{ok, true}
                   << RawServer::Answer{ok, false};
    kx::HttpClient client;
    for (int i = 0; i < 3; ++i) {
        const auto r = client.request(server.url("/x?q=1"), "POST", "<a/>", "text/xml", 5000);
        EXPECT_EQ(r.body, QByteArray("ok")) << i;
    }
    EXPECT_EQ(server.connections, 2); // reused once, reopened after the server closed it
    EXPECT_TRUE(server.lastRequest.startsWith("POST /x?q=1 HTTP/1.1\r\n"));
    EXPECT_TRUE(server.lastRequest.contains("Content-Length: 4\r\n"));
}

TEST(HttpClient, BatchAnswersEveryRequestOverKeptConnections)
{
    app();
    RawServer server;
    server.echo = [](const QByteArray &body) { return "seen " + body; };
    kx::HttpClient client;
    QList<QByteArray> bodies;
    for (int i = 0; i < 40; ++i)
        bodies << "request " + QByteArray::number(i);
    QMap<qsizetype, QByteArray> got;
    auto collect = [&](qsizetype i, const kx::HttpClient::Result &r) {
        EXPECT_FALSE(got.contains(i)) << i;
        EXPECT_EQ(r.status, 200) << i;
        got[i] = r.body;
    };
    ASSERT_TRUE(client.postMany(server.url("/c"), bodies, "text/xml", 5000, 4, collect));
    ASSERT_EQ(got.size(), bodies.size());
    for (qsizetype i = 0; i < bodies.size(); ++i)
        EXPECT_EQ(got.value(i), "seen " + bodies[i]) << i;
    EXPECT_LE(server.connections, 4);
    const int opened = server.connections;

    // The next batch and a single request go over the connections already open.
    got.clear();
    ASSERT_TRUE(client.postMany(server.url("/c"), bodies.mid(0, 8), "text/xml", 5000, 4, collect));
    EXPECT_EQ(got.size(), 8);
    EXPECT_EQ(client.request(server.url("/c"), "POST", "one", "text/xml", 5000).body, "seen one");
    EXPECT_EQ(server.connections, opened);
}

TEST(HttpClient, BatchStopsWhenTheServerStopsAnswering)
{
    app();
    RawServer server;
    int served = 0;
    // Five answers, then every connection is dropped without one.
    server.echo = [&](const QByteArray &body) { return ++served <= 5 ? body : QByteArray(); };
    kx::HttpClient client;
    QList<QByteArray> bodies;
    for (int i = 0; i < 30; ++i)
        bodies << QByteArray::number(i);
    int answered = 0, failed = 0;
    const bool all = client.postMany(server.url("/c"), bodies, "text/xml", 5000, 3,
                                     [&](qsizetype i, const kx::HttpClient::Result &r) {
                                         if (r.status == 200) {
                                             EXPECT_EQ(r.body, bodies[i]);
                                             ++answered;
                                         } else {
                                             EXPECT_NE(r.errorCode, 0);
                                             ++failed;
                                         }
                                     });
    EXPECT_FALSE(all);
    EXPECT_EQ(answered, 5);
    EXPECT_EQ(failed, 1); // the first failure ends the batch; the rest are not tried
    // Once the server answers again, single requests work on a new connection.
    served = -100;
    EXPECT_EQ(client.request(server.url("/c"), "POST", "back", "text/xml", 5000).body, "back");
}

TEST(HttpClient, GivesUpWithoutProgress)
{
    app();
    RawServer server;
    server.answers << RawServer::Answer{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nsome",
                                        false};
    kx::HttpClient client;
    const auto r = client.request(server.url("/slow"), "GET", {}, {}, 500);
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.incomplete);
    EXPECT_NE(r.errorCode, 0);
}

} // namespace
