#include "HttpClient.h"

#include <QEventLoop>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <vector>

namespace kx {

namespace {

enum ClientError {
    ErrTimeout = 1101,
    ErrClosed = 1102,
    ErrBadAnswer = 1103,
};

// The request line and headers. Callers send them and the body in one write: the socket sends
// each write on its own, and a request split in two costs both sides a second round of calls.
QByteArray requestHead(const QUrl &url, const QByteArray &method, const QByteArray &body,
                       const QByteArray &contentType)
{
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty()) target = "/";
    if (url.hasQuery()) target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray head =
        method + ' ' + target + " HTTP/1.1\r\nHost: " + url.host(QUrl::FullyEncoded).toLatin1();
    if (url.port() > 0) head += ':' + QByteArray::number(url.port());
    head += "\r\nConnection: keep-alive\r\nAccept: */*\r\n";
    if (method == "POST") {
        head += "Content-Type: " + contentType +
                "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    }
    head += "\r\n";
    return head;
}

// Reads one answer from the bytes a connection delivers.
struct AnswerReader
{
    HttpClient::Result r;
    QByteArray method;
    const HttpClient::Sink *sink = nullptr;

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
    bool sentNothingBack = false; // the connection ended before a single byte came back

    AnswerReader(const QByteArray &m, const HttpClient::Sink *s) : method(m), sink(s) {}

    // True when the connection may carry the next request.
    bool reusable() const
    {
        return done && !closeAfter && r.errorCode == 0 && !r.sinkFailed && buf.isEmpty();
    }

    void fail(int code, const QString &text)
    {
        r.errorCode = code;
        r.errorString = text;
        done = true;
    }

    void deliver(const char *p, qsizetype n)
    {
        if (n <= 0) return;
        got += n;
        if (sink && *sink) {
            if (!(*sink)(r.status, p, n)) {
                r.sinkFailed = true;
                done = true;
            }
        } else {
            r.body.append(p, n);
        }
    }

    void feed(const QByteArray &data)
    {
        if (data.isEmpty()) return;
        anyByte = true;
        buf += data;
        parse();
    }

    void parse()
    {
        while (!done) {
            if (!headersDone) {
                const qsizetype end = buf.indexOf("\r\n\r\n");
                if (end < 0) {
                    if (buf.size() > 64 * 1024)
                        fail(ErrBadAnswer, QStringLiteral("answer headers too long"));
                    return;
                }
                const QList<QByteArray> lines = buf.left(end).split('\n');
                buf.remove(0, end + 4);
                const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
                bool ok = false;
                const int code = status.value(1).toInt(&ok);
                if (!status.value(0).startsWith("HTTP/") || !ok) {
                    fail(ErrBadAnswer, QStringLiteral("not an HTTP answer"));
                    return;
                }
                if (code >= 100 && code < 200) continue; // an interim answer: the real one follows
                r.status = code;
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
                if (chunked) length = -1;
                if (method == "HEAD" || code == 204 || code == 304) length = 0;
                if (!chunked && length == 0) {
                    done = true;
                    return;
                }
                // The whole body in one piece: no growing copy after copy.
                if (!chunked && length > 0 && !(sink && *sink))
                    r.body.reserve(qsizetype(qMin<qint64>(length, qint64(256) << 20)));
                continue;
            }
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
            if (buf.size() < 2) return;
            buf.remove(0, 2); // CRLF after the chunk data
            chunkLeft = -1;
        }
    }

    // The connection ended (or failed) with this answer still open.
    void closed(QTcpSocket &s)
    {
        closeAfter = true;
        if (done) return;
        buf += s.readAll();
        parse();
        if (done) return;
        if (headersDone && !chunked && length < 0) {
            done = true; // the body ran to the end of the connection
        } else if (headersDone) {
            r.incomplete = true;
            fail(ErrClosed, QStringLiteral("connection closed before the end of the answer"));
        } else {
            sentNothingBack = !anyByte;
            fail(ErrClosed, s.errorString().isEmpty() ? QStringLiteral("connection closed")
                                                      : s.errorString());
            if (s.error() != QAbstractSocket::UnknownSocketError &&
                s.error() != QAbstractSocket::RemoteHostClosedError)
                r.errorCode = 1 + int(s.error());
        }
    }

    void timedOut(int timeoutMs)
    {
        fail(ErrTimeout, QStringLiteral("no progress for %1 s").arg(timeoutMs / 1000));
        r.incomplete = headersDone;
        closeAfter = true;
    }
};

} // namespace

struct HttpClient::Impl
{
    std::unique_ptr<QTcpSocket> socket;
    // Further idle connections left by a batch, for the next batch.
    std::vector<std::unique_ptr<QTcpSocket>> spare;
    QString host;
    quint16 port = 0;

    // Drops the kept connections unless they lead to url's server and are still open.
    void forget(const QUrl &url)
    {
        const QString h = url.host();
        const quint16 p = quint16(url.port(80));
        const bool other = host != h || port != p;
        auto stale = [other](const std::unique_ptr<QTcpSocket> &s) {
            return other || s->state() != QAbstractSocket::ConnectedState;
        };
        if (socket && stale(socket)) socket.reset();
        spare.erase(std::remove_if(spare.begin(), spare.end(), stale), spare.end());
        host = h;
        port = p;
    }

    // One exchange on the current connection. `fresh`: the connection was just opened.
    Result exchange(const QUrl &url, const QByteArray &method, const QByteArray &body,
                    const QByteArray &contentType, int timeoutMs, const Sink &sink, bool fresh,
                    bool &sentNothingBack)
    {
        QTcpSocket &s = *socket;
        const QByteArray head = requestHead(url, method, body, contentType);
        AnswerReader reader(method, &sink);

        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setInterval(timeoutMs);

        auto onRead = [&] {
            timer.start();
            reader.feed(s.readAll());
            if (reader.done) loop.quit();
        };
        auto onClosed = [&] {
            reader.closed(s);
            loop.quit();
        };
        QObject::connect(&s, &QTcpSocket::readyRead, &loop, onRead);
        QObject::connect(&s, &QTcpSocket::disconnected, &loop, onClosed);
        QObject::connect(&s, &QTcpSocket::errorOccurred, &loop, onClosed);
        QObject::connect(&s, &QTcpSocket::connected, &loop, [&] {
            timer.start();
            s.write(head + body);
        });
        QObject::connect(&s, &QTcpSocket::bytesWritten, &loop, [&] { timer.start(); });
        QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
            reader.timedOut(timeoutMs);
            loop.quit();
        });

        timer.start();
        if (fresh) {
            s.connectToHost(host, port);
        } else {
            s.write(head + body);
        }
        if (s.bytesAvailable() > 0) onRead();
        if (!reader.done) loop.exec(QEventLoop::ExcludeUserInputEvents);
        QObject::disconnect(&s, nullptr, &loop, nullptr);
        if (!reader.reusable()) socket.reset();
        sentNothingBack = reader.sentNothingBack;
        return std::move(reader.r);
    }
};

HttpClient::HttpClient() : d(std::make_unique<Impl>()) {}

HttpClient::~HttpClient() = default;

HttpClient::Result HttpClient::request(const QUrl &url, const QByteArray &method,
                                       const QByteArray &body, const QByteArray &contentType,
                                       int timeoutMs, const Sink &sink)
{
    d->forget(url);
    const bool reused = d->socket != nullptr;
    if (!reused) d->socket = std::make_unique<QTcpSocket>();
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

bool HttpClient::postMany(const QUrl &url, const QList<QByteArray> &bodies,
                          const QByteArray &contentType, int timeoutMs, int connections,
                          const std::function<void(qsizetype, const Result &)> &onAnswer)
{
    if (bodies.isEmpty()) return true;
    d->forget(url);

    // One connection with its request in flight. Sockets are let go with deleteLater: a lane
    // may have to drop its connection from inside that socket's own signal.
    struct Lane
    {
        QPointer<QTcpSocket> socket;
        bool reused = false;  // the connection carried an earlier answer
        bool retried = false; // the request in flight is a second try on a new connection
        qsizetype index = -1; // the request in flight, -1 when idle
        std::unique_ptr<AnswerReader> reader;
        QTimer timer;
    };
    std::deque<Lane> lanes(size_t(qBound(1, connections, int(qMin<qsizetype>(bodies.size(), 64)))));
    QEventLoop loop;
    qsizetype next = 0;
    qsizetype answered = 0;
    bool stopped = false;

    auto drop = [](Lane &lane, bool inSignal) {
        if (QTcpSocket *s = lane.socket) {
            s->disconnect();
            s->abort();
            if (inSignal)
                s->deleteLater();
            else
                delete s;
        }
        lane.socket = nullptr;
    };
    auto stop = [&] {
        stopped = true;
        loop.quit();
    };
    auto take = [&](Lane &lane) {
        lane.index = next++;
        lane.retried = false;
    };
    auto send = [&](Lane &lane) {
        lane.reader = std::make_unique<AnswerReader>(QByteArrayLiteral("POST"), nullptr);
        const QByteArray &body = bodies.at(lane.index);
        lane.socket->write(requestHead(url, "POST", body, contentType) + body);
        lane.timer.start();
    };
    std::function<void(Lane &)> open;
    std::function<void(Lane &)> finish = [&](Lane &lane) {
        lane.timer.stop();
        AnswerReader &reader = *lane.reader;
        // A kept connection the server had closed before this request: once more on a new one.
        if (lane.reused && !lane.retried && reader.sentNothingBack && reader.r.status == 0) {
            lane.retried = true;
            drop(lane, true);
            open(lane);
            return;
        }
        const qsizetype index = lane.index;
        lane.index = -1;
        const bool keep = reader.reusable();
        const bool failed = reader.r.status == 0 || reader.r.errorCode != 0;
        onAnswer(index, reader.r);
        ++answered;
        // A server that stops answering stops the batch: the callers go on one by one.
        if (failed) return stop();
        if (!keep) drop(lane, true);
        if (answered == bodies.size()) return loop.quit();
        if (next >= bodies.size()) return;
        take(lane);
        if (lane.socket) {
            lane.reused = true;
            send(lane);
        } else {
            open(lane);
        }
    };
    auto wire = [&](Lane &lane, QTcpSocket *s) {
        lane.socket = s;
        QObject::connect(s, &QTcpSocket::readyRead, s, [&lane, s, &finish] {
            lane.timer.start();
            lane.reader->feed(s->readAll());
            if (lane.reader->done) finish(lane);
        });
        auto onClosed = [&lane, s, &finish] {
            if (lane.index < 0 || !lane.reader || lane.reader->done) return;
            lane.reader->closed(*s);
            finish(lane);
        };
        QObject::connect(s, &QTcpSocket::disconnected, s, onClosed);
        QObject::connect(s, &QTcpSocket::errorOccurred, s, onClosed);
        QObject::connect(s, &QTcpSocket::bytesWritten, s, [&lane] { lane.timer.start(); });
    };
    open = [&](Lane &lane) {
        lane.reused = false;
        lane.reader = std::make_unique<AnswerReader>(QByteArrayLiteral("POST"), nullptr);
        auto *s = new QTcpSocket;
        wire(lane, s);
        QObject::connect(s, &QTcpSocket::connected, s, [&lane, &send] { send(lane); });
        lane.timer.start();
        s->connectToHost(d->host, d->port);
    };

    for (Lane &lane : lanes) {
        lane.timer.setSingleShot(true);
        lane.timer.setInterval(timeoutMs);
        QObject::connect(&lane.timer, &QTimer::timeout, &loop, [&lane, &finish, timeoutMs] {
            if (lane.index < 0 || !lane.reader) return;
            lane.reader->timedOut(timeoutMs);
            finish(lane);
        });
    }
    // Kept connections serve first; the other lanes open new ones.
    for (Lane &lane : lanes) {
        std::unique_ptr<QTcpSocket> kept;
        if (d->socket) {
            kept = std::move(d->socket);
        } else if (!d->spare.empty()) {
            kept = std::move(d->spare.back());
            d->spare.pop_back();
        } else {
            break;
        }
        QTcpSocket *s = kept.release();
        s->disconnect();
        wire(lane, s);
        lane.reused = true;
        take(lane);
        send(lane);
    }
    for (Lane &lane : lanes) {
        if (!lane.socket && next < bodies.size()) {
            take(lane);
            open(lane);
        }
    }
    if (!stopped && answered < bodies.size()) loop.exec(QEventLoop::ExcludeUserInputEvents);

    // Healthy idle connections are kept for the requests and batches that follow.
    for (Lane &lane : lanes) {
        lane.timer.stop();
        if (!stopped && lane.index < 0 && lane.socket &&
            lane.socket->state() == QAbstractSocket::ConnectedState) {
            QTcpSocket *s = lane.socket;
            s->disconnect();
            lane.socket = nullptr;
            if (!d->socket)
                d->socket.reset(s);
            else
                d->spare.emplace_back(s);
        } else {
            drop(lane, false);
        }
    }
    return !stopped && answered == bodies.size();
}

} // namespace kx
