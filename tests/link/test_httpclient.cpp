// The plain-http client's reading of answers, byte for byte: each case is one raw answer played
// by a socket server in this thread.
#include "control/link/HttpClient.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

// Makes the application object once, or reuses one that already exists, so each test can call it
// first.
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
    // One answer is taken per request head received, in order; a head arriving when the list is
    // empty gets no reply.
    QList<Answer> answers;
    // Counted per accepted socket, so a test can tell whether the client reused its connection.
    int connections = 0;
    QByteArray lastRequest;

    RawServer()
    {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                ++connections;
                // A buffer per connection that persists across readyRead calls; the shared pointer
                // keeps it alive inside the copied lambda.
                auto buf = std::make_shared<QByteArray>();
                connect(s, &QTcpSocket::readyRead, this, [this, s, buf] {
                    *buf += s->readAll();
                    const qsizetype end = buf->indexOf("\r\n\r\n");
                    // Only the request head is awaited; a request body is not waited for.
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
    QUrl url(const char *path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2")
                        .arg(server.serverPort())
                        .arg(QString::fromLatin1(path)));
    }

private:
    QTcpServer server;
};

// incomplete means fewer body bytes arrived than the length or chunk promised; a body ended by the
// server closing the connection counts as complete.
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
        // A fresh server and client per case, so no connection or leftover bytes carry over
        // between cases.
        RawServer server;
        server.answers << RawServer::Answer{c.raw, c.close};
        kx::HttpClient client;
        const auto r = client.request(server.url("/a"), "GET", {}, {}, 5000);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.body, c.body) << c.what;
        EXPECT_EQ(r.incomplete, c.incomplete) << c.what;
        // An error code is expected exactly when the answer was cut short or was not HTTP at all.
        EXPECT_EQ(r.errorCode != 0, c.incomplete || c.status == 0) << c.what;
    }
}

TEST(HttpClient, KeepsTheConnectionAndRecoversWhenTheServerDropsIt)
{
    app();
    RawServer server;
    const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    // The second answer closes the connection, so the third request must open a new one.
    server.answers << RawServer::Answer{ok, false} << RawServer::Answer{ok, true}
                   << RawServer::Answer{ok, false};
    kx::HttpClient client;
    for (int i = 0; i < 3; ++i) {
        const auto r = client.request(server.url("/x?q=1"), "POST", "<a/>", "text/xml", 5000);
        EXPECT_EQ(r.body, QByteArray("ok")) << i;
    }
    EXPECT_EQ(server.connections, 2); // reused once, reopened after the server closed it
    EXPECT_TRUE(server.lastRequest.startsWith("POST /x?q=1 HTTP/1.1\r\n"));
    // Four is the size of "<a/>", the body that was sent.
    EXPECT_TRUE(server.lastRequest.contains("Content-Length: 4\r\n"));
}

TEST(HttpClient, GivesUpWithoutProgress)
{
    app();
    RawServer server;
    // Promises 100 bytes, sends 4 and keeps the connection open, so only the 500 ms limit ends the
    // wait; the status still comes from the head already received.
    server.answers << RawServer::Answer{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nsome",
                                        false};
    kx::HttpClient client;
    const auto r = client.request(server.url("/slow"), "GET", {}, {}, 500);
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.incomplete);
    EXPECT_NE(r.errorCode, 0);
}

} // namespace
