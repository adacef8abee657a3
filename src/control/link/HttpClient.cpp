/*
 * Sends one HTTP/1.1 request at a time over a TCP connection kept between calls, and parses the
 * answer as its bytes arrive. request() keeps the socket only for the same host and port while it
 * is still connected, otherwise it opens a new one. Impl::exchange writes the request and runs a
 * local event loop until the answer ends, fails or makes no progress for the timeout. The body
 * goes to the sink or into Result::body. After each exchange the socket is dropped whenever the
 * connection cannot carry another request, so the next call reconnects.
 */
#include "control/link/HttpClient.h"

#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

namespace kx {

namespace {

// The client's own failure numbers; a socket failure with a known cause is reported instead as one
// plus its QAbstractSocket error value.
enum ClientError {
    ErrTimeout = 1101,
    ErrClosed = 1102,
    ErrBadAnswer = 1103,
};

} // namespace

// host and port record what the kept socket was opened to; request() compares them with each new
// address before reusing it.
struct HttpClient::Impl
{
    std::unique_ptr<QTcpSocket> socket;
    QString host;
    quint16 port = 0;

    // One exchange on the current connection. `fresh`: the connection was just opened.
    Result exchange(const QUrl &url, const QByteArray &method, const QByteArray &body,
                    const QByteArray &contentType, int timeoutMs, const Sink &sink, bool fresh,
                    bool &sentNothingBack)
    {
        Result r;
        QTcpSocket &s = *socket;
        QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
        if (target.isEmpty()) target = "/";
        if (url.hasQuery()) target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
        QByteArray head =
            method + ' ' + target + " HTTP/1.1\r\nHost: " + url.host(QUrl::FullyEncoded).toLatin1();
        // The Host header carries the port only when the URL names one explicitly.
        if (url.port() > 0) head += ':' + QByteArray::number(url.port());
        head += "\r\nConnection: keep-alive\r\nAccept: */*\r\n";
        if (method == "POST") {
            head += "Content-Type: " + contentType +
                    "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
        }
        head += "\r\n";

        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        // The timer measures time without progress, not total time: it is restarted on connecting,
        // on every write acknowledged and on every read, so a long transfer that keeps moving
        // never times out.
        timer.setInterval(timeoutMs);

        // Parser state.
        QByteArray buf;
        bool headersDone = false;
        bool chunked = false;
        bool closeAfter = false;
        qint64 length = -1; // -1: until the connection closes
        qint64 got = 0;
        qint64 chunkLeft = -1; // chunked: bytes left in the current chunk; -1: size line next
        bool trailers = false;
        bool done = false;
        bool anyByte = false;

        auto fail = [&](int code, const QString &text) {
            r.errorCode = code;
            r.errorString = text;
            done = true;
        };
        // Counts every body byte in got, which the identity body compares with length; a sink that
        // returns false stops the exchange, and the leftover bytes then make the socket be
        // dropped.
        auto deliver = [&](const char *p, qsizetype n) {
            if (n <= 0) return;
            got += n;
            if (sink) {
                if (!sink(r.status, p, n)) {
                    r.sinkFailed = true;
                    done = true;
                }
            } else {
                r.body.append(p, n);
            }
        };
        // Consumes from buf whatever can be decided and returns as soon as more bytes are needed;
        // it is called again on each read and once more when the connection closes.
        auto parse = [&]() {
            while (!done) {
                if (!headersDone) {
                    const qsizetype end = buf.indexOf("\r\n\r\n");
                    if (end < 0) {
                        // Headers are parsed only once the blank line has arrived; 64 KiB without
                        // it fails rather than buffering forever.
                        if (buf.size() > 64 * 1024)
                            fail(ErrBadAnswer, QStringLiteral("answer headers too long"));
                        return;
                    }
                    // Lines are split on LF alone; the trimmed() calls below remove the CR of each
                    // line.
                    const QList<QByteArray> lines = buf.left(end).split('\n');
                    buf.remove(0, end + 4);
                    const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
                    bool ok = false;
                    const int code = status.value(1).toInt(&ok);
                    if (!status.value(0).startsWith("HTTP/") || !ok) {
                        fail(ErrBadAnswer, QStringLiteral("not an HTTP answer"));
                        return;
                    }
                    // The interim head has already been removed from buf, so the loop goes on to
                    // the real head, for example "100 Continue" followed by "200 OK".
                    if (code >= 100 && code < 200)
                        continue; // an interim answer: the real one follows
                    r.status = code;
                    // An HTTP/1.0 answer closes the connection unless a Connection header below
                    // says keep-alive.
                    closeAfter = status.value(0) == "HTTP/1.0";
                    for (qsizetype i = 1; i < lines.size(); ++i) {
                        const QByteArray line = lines[i].trimmed();
                        const qsizetype colon = line.indexOf(':');
                        if (colon <= 0) continue;
                        const QByteArray name = line.left(colon).trimmed().toLower();
                        const QByteArray value = line.mid(colon + 1).trimmed();
                        if (name == "content-length") {
                            length = value.toLongLong(&ok);
                            if (!ok || length < 0) {
                                fail(ErrBadAnswer, QStringLiteral("bad Content-Length"));
                                return;
                            }
                        } else if (name == "transfer-encoding") {
                            chunked = value.toLower().contains("chunked");
                        } else if (name == "connection") {
                            const QByteArray v = value.toLower();
                            if (v.contains("close"))
                                closeAfter = true;
                            else if (v.contains("keep-alive"))
                                closeAfter = false;
                        } else if (name == "location") {
                            r.location = value;
                        }
                    }
                    headersDone = true;
                    // Chunked encoding overrides any Content-Length.
                    if (chunked) length = -1;
                    if (method == "HEAD" || code == 204 || code == 304) length = 0;
                    if (!chunked && length == 0) {
                        done = true;
                        return;
                    }
                    continue;
                }
                // An identity body takes at most what is still owed: with length 100, got 60 and
                // 70 bytes in buf, 40 are delivered and 30 stay in buf. With length -1 everything
                // is delivered and only the connection closing ends the body.
                if (!chunked) {
                    qsizetype n = buf.size();
                    if (length >= 0) n = qMin<qint64>(n, length - got);
                    deliver(buf.constData(), n);
                    buf.remove(0, n);
                    if (length >= 0 && got >= length) done = true;
                    return;
                }
                // Chunked body.
                if (trailers) {
                    // After the last chunk, trailer lines are skipped one by one until the empty
                    // line that ends the answer.
                    const qsizetype end = buf.indexOf("\r\n");
                    if (end < 0) return;
                    buf.remove(0, end + 2);
                    if (end == 0) done = true;
                    continue;
                }
                if (chunkLeft < 0) {
                    const qsizetype end = buf.indexOf("\r\n");
                    if (end < 0) return;
                    QByteArray sizeText = buf.left(end);
                    const qsizetype semi = sizeText.indexOf(';');
                    if (semi >= 0) sizeText.truncate(semi);
                    bool ok = false;
                    // The size is hexadecimal and any extension after ';' is ignored: "1a;x=y"
                    // means 26 bytes; 0 starts the trailers.
                    chunkLeft = sizeText.trimmed().toLongLong(&ok, 16);
                    buf.remove(0, end + 2);
                    if (!ok || chunkLeft < 0) {
                        fail(ErrBadAnswer, QStringLiteral("bad chunk size"));
                        return;
                    }
                    if (chunkLeft == 0) trailers = true;
                    continue;
                }
                if (chunkLeft > 0) {
                    const qsizetype n = qMin<qint64>(buf.size(), chunkLeft);
                    deliver(buf.constData(), n);
                    buf.remove(0, n);
                    chunkLeft -= n;
                    if (chunkLeft > 0) return;
                }
                // Both bytes after the chunk data must have arrived before they are dropped and
                // the next size line is expected.
                if (buf.size() < 2) return;
                buf.remove(0, 2); // CRLF after the chunk data
                chunkLeft = -1;
            }
        };

        auto onRead = [&] {
            timer.start();
            const QByteArray data = s.readAll();
            // anyByte tells request() whether the server sent anything at all.
            if (!data.isEmpty()) anyByte = true;
            buf += data;
            parse();
            if (done) loop.quit();
        };
        // Also runs on errorOccurred; the check on done keeps a disconnect that follows an error
        // from being handled twice.
        auto onClosed = [&] {
            if (done) return;
            buf += s.readAll();
            parse();
            if (!done) {
                // Only a non-chunked body without a length may end with the connection; a close
                // after the headers in any other case leaves the answer incomplete.
                if (headersDone && !chunked && length < 0) {
                    done = true; // the body ran to the end of the connection
                } else if (headersDone) {
                    r.incomplete = true;
                    fail(ErrClosed,
                         QStringLiteral("connection closed before the end of the answer"));
                } else {
                    sentNothingBack = !anyByte;
                    fail(ErrClosed, s.errorString().isEmpty() ? QStringLiteral("connection closed")
                                                              : s.errorString());
                    // The number is replaced by one plus the socket's error value, so a refused
                    // connection (value 0) gives 1.
                    if (s.error() != QAbstractSocket::UnknownSocketError &&
                        s.error() != QAbstractSocket::RemoteHostClosedError)
                        r.errorCode = 1 + int(s.error());
                }
            }
            closeAfter = true;
            loop.quit();
        };
        // Every connection is made with the loop as context, so the disconnect after the loop
        // removes all of them and no handler can touch these locals after the return.
        QObject::connect(&s, &QTcpSocket::readyRead, &loop, onRead);
        QObject::connect(&s, &QTcpSocket::disconnected, &loop, onClosed);
        QObject::connect(&s, &QTcpSocket::errorOccurred, &loop, onClosed);
        // Head and body in one write: the socket sends each write on its own, and a request
        // split in two costs both sides a second round of system calls.
        const QByteArray request = head + body;
        // On a new connection the request is written only once the connection is established.
        QObject::connect(&s, &QTcpSocket::connected, &loop, [&] {
            timer.start();
            s.write(request);
        });
        QObject::connect(&s, &QTcpSocket::bytesWritten, &loop, [&] { timer.start(); });
        QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
            fail(ErrTimeout, QStringLiteral("no progress for %1 s").arg(timeoutMs / 1000));
            // A timeout counts as an incomplete answer only when the headers had already arrived.
            r.incomplete = headersDone;
            closeAfter = true;
            loop.quit();
        });

        timer.start();
        if (fresh) {
            s.connectToHost(host, port);
        } else {
            s.write(request);
        }
        // Bytes already waiting in the socket would raise no new readyRead, so they are parsed
        // before the loop starts.
        if (s.bytesAvailable() > 0) onRead();
        if (!done) loop.exec(QEventLoop::ExcludeUserInputEvents);
        QObject::disconnect(&s, nullptr, &loop, nullptr);
        // Leftover bytes in buf would be misread as the next answer, so they drop the connection
        // just as a close, an error or a stopped sink does.
        if (closeAfter || !done || r.errorCode != 0 || r.sinkFailed || !buf.isEmpty())
            socket.reset();
        return r;
    }
};

HttpClient::HttpClient() : d(std::make_unique<Impl>()) {}

HttpClient::~HttpClient() = default;

HttpClient::Result HttpClient::request(const QUrl &url, const QByteArray &method,
                                       const QByteArray &body, const QByteArray &contentType,
                                       int timeoutMs, const Sink &sink)
{
    const QString host = url.host();
    const quint16 port = quint16(url.port(80));
    // A kept socket serves only the same host and port and only while it is still connected.
    if (d->socket && (d->host != host || d->port != port ||
                      d->socket->state() != QAbstractSocket::ConnectedState))
        d->socket.reset();
    const bool reused = d->socket != nullptr;
    if (!reused) {
        d->socket = std::make_unique<QTcpSocket>();
        d->host = host;
        d->port = port;
    }
    bool sentNothingBack = false;
    Result r =
        d->exchange(url, method, body, contentType, timeoutMs, sink, !reused, sentNothingBack);
    // A kept connection that the server had closed in the meantime: try once on a new one.
    if (reused && sentNothingBack && r.status == 0) {
        d->socket = std::make_unique<QTcpSocket>();
        r = d->exchange(url, method, body, contentType, timeoutMs, sink, true, sentNothingBack);
    }
    return r;
}

} // namespace kx
