// An HTTP server of the tests' own on the loopback address that answers chosen paths badly:
// dripping, endless, cut short, failing. It runs on threads of its own, so it answers while the
// test's thread is blocked in a request.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace kxtest {

class MisbehavingServer
{
public:
    enum class Mode {
        Ok,            // 200 with Content-Length and the body
        Chunked,       // 200, chunked, the body in two chunks and the end
        Deflated,      // 200 with the body deflated ("Content-Encoding: deflate")
        UntilClose,    // 200 without length or chunks; the body ends with the connection
        Drip,          // headers announcing 1 MB, then one byte every 100 ms
        Endless,       // chunked, 64 KB chunks as fast as the client reads, never ending
        CutWithLength, // Content-Length of twice the body, the body, then the connection closes
        CutChunked,    // chunked, the body as one chunk, then the connection closes
        Status500,     // 500 with a short text
        Hold,          // headers announcing twice the body, the body, then silence until stop
        HugeHeader,    // 200 whose header holds a 200 KB line, then the body
    };

    // `ipv6`: listen on ::1 instead of 127.0.0.1.
    explicit MisbehavingServer(bool ipv6 = false);
    ~MisbehavingServer();
    MisbehavingServer(const MisbehavingServer &) = delete;
    MisbehavingServer &operator=(const MisbehavingServer &) = delete;

    int port() const { return mPort; }
    // "http://127.0.0.1:PORT" or "http://[::1]:PORT".
    QString baseUrl() const;
    // Paths end-matched without regard to case, so a request through a proxy (absolute address)
    // matches too. Paths without a rule get 404.
    void answer(const QString &pathSuffix, Mode mode, const QByteArray &body = {});
    // Heads of the requests seen (request line and headers), in order.
    QStringList requests() const;
    // Connections accepted so far.
    int connections() const { return mConnections; }

private:
    struct Rule
    {
        Mode mode;
        QByteArray body;
    };
    void acceptLoop();
    void serve(int fd);
    bool play(int fd, const Rule &rule); // false: the connection is done

    int mListen = -1;
    int mPort = 0;
    bool mIpv6 = false;
    std::atomic<bool> mStop{false};
    std::atomic<int> mConnections{0};
    mutable std::mutex mMutex;
    std::map<QByteArray, Rule> mRules; // upper-cased path suffix -> rule
    QStringList mRequests;
    std::vector<int> mOpen;
    std::vector<std::thread> mThreads;
    std::thread mAcceptor;
};

} // namespace kxtest
