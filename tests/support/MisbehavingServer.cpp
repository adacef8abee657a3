/*
 * Runs a raw POSIX socket server on the loopback address. An acceptor thread polls the listening
 * socket and starts one thread per connection. Each connection thread reads requests one at a time
 * and records each head. It then picks the rule whose upper-cased suffix is the longest match for
 * the upper-cased path, and play writes a proper or deliberately broken answer. mMutex guards the
 * rules, request log, open sockets and thread list shared with the test thread. mStop, set only by
 * the destructor, ends every loop.
 */
#include "MisbehavingServer.h"

#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace kxtest {

namespace {

// Loops because send may write only part of the buffer. MSG_NOSIGNAL makes a write to a closed
// peer return an error instead of raising SIGPIPE. An error or a zero-byte send returns false,
// leaving whatever was already sent on the wire.
bool sendAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

// Builds one HTTP chunk: size in hex, CRLF, data, CRLF. For 26 bytes the size is "1a".
QByteArray chunk(const QByteArray &data)
{
    return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
}

} // namespace

MisbehavingServer::MisbehavingServer(bool ipv6) : mIpv6(ipv6)
{
    // Failures of socket, bind or listen are not reported: mPort stays 0 and no acceptor thread
    // starts.
    mListen = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(mListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage ss{};
    socklen_t len = 0;
    if (ipv6) {
        auto *a = reinterpret_cast<sockaddr_in6 *>(&ss);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        len = sizeof *a;
    } else {
        auto *a = reinterpret_cast<sockaddr_in *>(&ss);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof *a;
    }
    // Binding to port 0 lets the system choose a port; getsockname then writes the chosen address
    // back into ss.
    if (::bind(mListen, reinterpret_cast<sockaddr *>(&ss), len) != 0 || ::listen(mListen, 64) != 0)
        return;
    ::getsockname(mListen, reinterpret_cast<sockaddr *>(&ss), &len);
    mPort = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6 *>(&ss)->sin6_port
                       : reinterpret_cast<sockaddr_in *>(&ss)->sin_port);
    // The thread starts only after mListen and mPort are set.
    mAcceptor = std::thread([this] { acceptLoop(); });
}

MisbehavingServer::~MisbehavingServer()
{
    // Order matters: the stop flag and the shutdown of the listening socket end acceptLoop first,
    // so no connection thread is added while mThreads is being joined.
    mStop = true;
    if (mListen >= 0) ::shutdown(mListen, SHUT_RDWR);
    if (mAcceptor.joinable()) mAcceptor.join();
    {
        std::lock_guard lock(mMutex);
        // Shutting the connection sockets down wakes threads blocked in recv or send. The sockets
        // are closed only after the threads are joined, so no thread uses a descriptor after it is
        // closed.
        for (int fd : mOpen)
            ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread &t : mThreads)
        t.join();
    for (int fd : mOpen)
        ::close(fd);
    if (mListen >= 0) ::close(mListen);
}

QString MisbehavingServer::baseUrl() const
{
    return (mIpv6 ? QStringLiteral("http://[::1]:%1") : QStringLiteral("http://127.0.0.1:%1"))
        .arg(mPort);
}

void MisbehavingServer::answer(const QString &pathSuffix, Mode mode, const QByteArray &body)
{
    std::lock_guard lock(mMutex);
    // Upper-cased to match serve, which upper-cases the request path. A second rule for the same
    // suffix replaces the first.
    mRules[pathSuffix.toUpper().toUtf8()] = Rule{mode, body};
}

QStringList MisbehavingServer::requests() const
{
    std::lock_guard lock(mMutex);
    return mRequests;
}

void MisbehavingServer::acceptLoop()
{
    while (!mStop) {
        pollfd p{mListen, POLLIN, 0};
        // The 50 ms poll timeout lets the loop check mStop regularly instead of blocking in
        // accept.
        if (::poll(&p, 1, 50) <= 0) continue;
        const int fd = ::accept(mListen, nullptr, nullptr);
        if (fd < 0) continue;
        ++mConnections;
        std::lock_guard lock(mMutex);
        mOpen.push_back(fd);
        mThreads.emplace_back([this, fd] { serve(fd); });
    }
}

void MisbehavingServer::serve(int fd)
{
    QByteArray buf;
    char tmp[65536];
    while (!mStop) {
        // Reads until a head is complete. buf may already hold the start of a following request on
        // the same connection.
        const qsizetype end = buf.indexOf("\r\n\r\n");
        if (end < 0) {
            const ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
            if (n <= 0) break;
            buf.append(tmp, n);
            continue;
        }
        const QByteArray head = buf.left(end);
        qsizetype length = 0;
        // Only Content-Length decides the body size, and a chunked request body is not read. 15 is
        // the length of "content-length:".
        for (const QByteArray &line : head.split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        while (buf.size() < end + 4 + length) {
            const ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
            if (n <= 0) return;
            buf.append(tmp, n);
        }
        // Removes exactly this request, keeping any bytes of the next one.
        buf.remove(0, end + 4 + length);
        const QByteArray path = head.split(' ').value(1).toUpper();
        Rule rule{Mode::Status500, {}};
        qsizetype best = -1; // the longest suffix that matches
        {
            std::lock_guard lock(mMutex);
            mRequests << QString::fromUtf8(head);
            // The longest suffix wins: with rules /A and /DATA/A, the path /X/DATA/A uses /DATA/A.
            // An empty suffix matches every path, because its size 0 beats the initial -1.
            for (const auto &[suffix, r] : mRules) {
                if (path.endsWith(suffix) && suffix.size() > best) {
                    rule = r;
                    best = suffix.size();
                }
            }
        }
        const bool found = best >= 0;
        if (!found) {
            // 9 is the length of "not found".
            if (!sendAll(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found")) break;
            continue;
        }
        // A false result ends the connection; true goes on to the next request.
        if (!play(fd, rule)) break;
    }
    ::shutdown(fd, SHUT_RDWR);
}

bool MisbehavingServer::play(int fd, const Rule &rule)
{
    const QByteArray &body = rule.body;
    const QByteArray len = QByteArray::number(body.size());
    const QByteArray chunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    switch (rule.mode) {
    case Mode::Ok:
        return sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + len + "\r\n\r\n" + body);
    case Mode::Chunked:
        // Splits the body at half its size, e.g. 5 bytes into 2 and 3, then ends it with the
        // zero-size chunk.
        return sendAll(fd, chunkedHead + chunk(body.left(body.size() / 2)) +
                               chunk(body.mid(body.size() / 2)) + "0\r\n\r\n");
    case Mode::Deflated: {
        // qCompress puts four bytes of the uncompressed length in front; dropping them leaves the
        // plain zlib stream that "deflate" carries.
        const QByteArray z = qCompress(body).mid(4); // a zlib stream without Qt's length
        return sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\nContent-Length: " +
                               QByteArray::number(z.size()) + "\r\n\r\n" + z);
    }
    case Mode::HugeHeader:
        return sendAll(fd, "HTTP/1.1 200 OK\r\nX-Filler: " + QByteArray(200 * 1024, 'h') +
                               "\r\nContent-Length: " + len + "\r\n\r\n" + body);
    case Mode::UntilClose:
        // With no length and no chunks, only the close marks the end, so false is returned
        // whatever sendAll did.
        sendAll(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body);
        return false;
    case Mode::Drip:
        // Announces 1048576 bytes, then sends one byte every 100 ms until a send fails or the
        // server stops.
        if (!sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\n\r\n")) return false;
        while (!mStop && sendAll(fd, "x"))
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return false;
    case Mode::Endless: {
        if (!sendAll(fd, chunkedHead)) return false;
        const QByteArray piece = chunk(QByteArray(65536, 'e'));
        while (!mStop && sendAll(fd, piece)) {
        }
        return false;
    }
    case Mode::CutWithLength:
        // Announces twice the body size and then closes, so the client is left waiting for bytes
        // that never come.
        sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(2 * body.size()) +
                        "\r\n\r\n" + body);
        return false;
    case Mode::CutChunked:
        sendAll(fd, chunkedHead + chunk(body));
        return false;
    case Mode::Status500:
        // 10 is the length of "fault: 500".
        return sendAll(fd, "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 10\r\n\r\n"
                           "fault: 500");
    case Mode::Hold:
        // Like CutWithLength, but the connection stays open. The MSG_PEEK recv only notices the
        // client closing, without consuming its data.
        sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(2 * body.size()) +
                        "\r\n\r\n" + body);
        while (!mStop) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                char c;
                if (::recv(fd, &c, 1, MSG_PEEK) <= 0) break; // the client went away
            }
        }
        return false;
    }
    return false;
}

} // namespace kxtest
