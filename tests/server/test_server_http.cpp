// The catalogue server under the load an open port gets: oversized commands, idle and slow
// connections, byte ranges and validators for caches, several catalogues in one process.
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

using kxtest::SampleCatalogue;
using kxtest::ServerProcess;

namespace {

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// A plain TCP connection to the server, so the test says exactly which bytes go out and when.
class Conn
{
public:
    explicit Conn(int port)
    {
        mFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(quint16(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(mFd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            ::close(mFd);
            mFd = -1;
        }
    }
    ~Conn()
    {
        if (mFd >= 0) ::close(mFd);
    }
    Conn(const Conn &) = delete;
    Conn &operator=(const Conn &) = delete;

    bool ok() const { return mFd >= 0; }
    bool send(const std::string &bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(mFd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += size_t(n);
        }
        return true;
    }
    // True when the server closed the connection within `ms` (bytes it sends are skipped).
    bool closedWithin(int ms)
    {
        bool closed = false;
        rest(ms, closed);
        return closed;
    }

    struct Answer
    {
        int status = 0;
        std::map<std::string, std::string> headers; // names lower case
        std::string body;
        bool closed = false;
        std::string header(const std::string &name) const
        {
            const auto it = headers.find(name);
            return it == headers.end() ? std::string() : it->second;
        }
    };
    // Reads one answer; `head` for an answer to HEAD (no body whatever its length says).
    Answer read(bool head = false, int timeoutMs = 10000)
    {
        Answer a;
        const auto start = Clock::now();
        size_t headEnd = std::string::npos;
        long long length = -1;
        while (msSince(start) < timeoutMs) {
            if (headEnd == std::string::npos && (headEnd = mBuf.find("\r\n\r\n")) != mBuf.npos) {
                parseHead(mBuf.substr(0, headEnd), a);
                const std::string cl = a.header("content-length");
                length = head || a.status == 304 || a.status / 100 == 1 ? 0
                         : cl.empty()                                   ? -1
                                                                        : std::stoll(cl);
            }
            if (headEnd != std::string::npos && length >= 0 &&
                mBuf.size() >= headEnd + 4 + size_t(length)) {
                a.body = mBuf.substr(headEnd + 4, size_t(length));
                mBuf.erase(0, headEnd + 4 + size_t(length));
                return a;
            }
            pollfd p{mFd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[65536];
            const ssize_t n = ::recv(mFd, buf, sizeof buf, 0);
            if (n <= 0) {
                a.closed = true;
                break;
            }
            mBuf.append(buf, size_t(n));
        }
        if (headEnd != std::string::npos) a.body = mBuf.substr(headEnd + 4);
        return a;
    }
    // Every byte the server sends until it closes the connection, after the answers read;
    // `closed` tells whether it closed within `ms`.
    std::string rest(int ms, bool &closed)
    {
        std::string all = std::move(mBuf);
        mBuf.clear();
        closed = false;
        const auto start = Clock::now();
        while (msSince(start) < ms) {
            pollfd p{mFd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char buf[65536];
            const ssize_t n = ::recv(mFd, buf, sizeof buf, 0);
            if (n <= 0) {
                closed = true;
                break;
            }
            all.append(buf, size_t(n));
        }
        return all;
    }
    // True once the server has begun to answer (some bytes are there to read), within `ms`.
    bool answerStarted(int ms)
    {
        pollfd p{mFd, POLLIN, 0};
        return ::poll(&p, 1, ms) == 1;
    }
    Answer get(const std::string &path, const std::string &extraHeaders = {})
    {
        send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n");
        return read();
    }

private:
    static void parseHead(const std::string &head, Answer &a)
    {
        size_t pos = head.find("\r\n");
        const std::string line = head.substr(0, pos);
        a.status = std::atoi(line.substr(line.find(' ') + 1).c_str());
        while (pos != std::string::npos) {
            const size_t start = pos + 2;
            pos = head.find("\r\n", start);
            const std::string h = head.substr(start, pos == head.npos ? head.npos : pos - start);
            const size_t colon = h.find(':');
            if (colon == std::string::npos) continue;
            std::string name = h.substr(0, colon);
            for (char &c : name)
                c = char(std::tolower((unsigned char)c));
            a.headers[name] = h.substr(h.find_first_not_of(' ', colon + 1));
        }
    }

    int mFd = -1;
    std::string mBuf;
};

std::string fixtureFile(const QString &name)
{
    QFile f(kxtest::sourceDir() + QStringLiteral("/tests/server/fixture/dati/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
}

std::string command(const std::string &comando)
{
    return "<RICHIESTA><COMANDO>" + comando +
           "</COMANDO><PARAMETRI><LINGUA>1</LINGUA>"
           "</PARAMETRI></RICHIESTA>";
}

std::string post(const std::string &path, const std::string &body)
{
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\n" +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Resident memory of a process, in MB: its peak (VmHWM) or now (VmRSS); -1 when it cannot be
// read.
long long peakMemoryMb(qint64 pid, const char *field = "VmHWM:")
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() / 1024;
    }
    return -1;
}

// kestrix-server started here rather than through ServerProcess, for its process id;
// `maxFiles` > 0 limits the descriptors it may open.
class OwnServer
{
public:
    explicit OwnServer(const QStringList &args, rlim_t maxFiles = 0)
    {
        mProcess.setProgram(kxtest::programPath(QStringLiteral("kestrix-server")));
        if (maxFiles > 0) {
            mProcess.setChildProcessModifier([maxFiles] {
                const rlimit r{maxFiles, maxFiles};
                ::setrlimit(RLIMIT_NOFILE, &r);
            });
        }
        mProcess.setArguments(
            args + QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
        mProcess.start();
        if (!mProcess.waitForStarted(10000)) return;
        while (mProcess.waitForReadyRead(10000)) {
            const QByteArray line = mProcess.readLine();
            const int colon = line.lastIndexOf(':');
            if (line.startsWith("listening on") && colon > 0) {
                mPort = line.mid(colon + 1).trimmed().toInt();
                return;
            }
        }
    }
    ~OwnServer()
    {
        mProcess.kill();
        mProcess.waitForFinished(5000);
    }
    int port() const { return mPort; }
    qint64 pid() const { return mProcess.processId(); }
    // Asks the server to stop, as a service manager does, and gives what it said on stderr.
    QByteArray stop()
    {
        mProcess.terminate();
        mProcess.waitForFinished(20000);
        return mProcess.readAllStandardError();
    }

private:
    QProcess mProcess;
    int mPort = 0;
};

} // namespace

// ---------------------------------------------------------------------------------------------

TEST(ServerLimits, ACommandOverTheLimitIsRefusedBeforeItsBodyIsRead)
{
    SampleCatalogue cat;
    ASSERT_TRUE(cat.fromFixture());
    ServerProcess server(cat.path(), {QStringLiteral("--max-command"), QStringLiteral("64K")});
    ASSERT_FALSE(server.baseUrl().isEmpty());

    // 60 MB announced, a few bytes sent: the answer comes without the rest.
    {
        Conn c(server.port());
        ASSERT_TRUE(c.ok());
        ASSERT_TRUE(c.send("POST /gestione.aspx HTTP/1.1\r\nHost: x\r\nContent-Length: 62914560"
                           "\r\n\r\n<RICHIESTA>"));
        const auto a = c.read(false, 5000);
        EXPECT_EQ(a.status, 413);
        EXPECT_EQ(a.header("connection"), "close");
        EXPECT_TRUE(c.closedWithin(5000));
    }
    // A client that waits for leave to send its body is told at once.
    {
        Conn c(server.port());
        ASSERT_TRUE(c.send("POST /gestione.aspx HTTP/1.1\r\nHost: x\r\nContent-Length: 100000"
                           "\r\nExpect: 100-continue\r\n\r\n"));
        EXPECT_EQ(c.read(false, 5000).status, 413);
    }
    // Just under the limit is read and answered; the server goes on serving.
    {
        std::string body = command("ELENCOIMMAGINI");
        body.insert(body.find("</PARAMETRI>"), "<X>" + std::string(60000, 'x') + "</X>");
        Conn c(server.port());
        ASSERT_TRUE(c.send(post("/gestione.aspx", body)));
        const auto a = c.read();
        EXPECT_EQ(a.status, 200);
        EXPECT_NE(a.body.find("esito=\"1\""), std::string::npos);
    }
    EXPECT_EQ(server.command(QStringLiteral("ELENCOIMMAGINI")).status, 200);
}

TEST(ServerLimits, ManySmallElementsDoNotTakeTheServersMemory)
{
    SampleCatalogue cat;
    ASSERT_TRUE(cat.fromFixture());
    OwnServer server({QStringLiteral("--catalogue"), cat.path()});
    ASSERT_GT(server.port(), 0);

    // Just under the default limit of 1 MB, all of it elements: unbounded, each document
    // would cost some 60 MB of nodes.
    std::string body = "<RICHIESTA><COMANDO>ELENCOIMMAGINI</COMANDO><PARAMETRI>";
    while (body.size() < 1000000)
        body += "<a/>";
    body += "</PARAMETRI></RICHIESTA>";
    std::vector<std::unique_ptr<Conn>> conns;
    for (int i = 0; i < 8; ++i) {
        conns.push_back(std::make_unique<Conn>(server.port()));
        ASSERT_TRUE(conns.back()->send(post("/gestione.aspx", body)));
    }
    for (auto &c : conns) {
        const auto a = c->read(false, 30000);
        EXPECT_EQ(a.status, 200);
        // Refused as not a request document: the parse ran out of its allowance.
        EXPECT_NE(a.body.find("esito=\"0\" codice=\"1\""), std::string::npos) << a.body;
    }
    const long long peak = peakMemoryMb(server.pid());
    ASSERT_GT(peak, 0);
    EXPECT_LT(peak, 200) << "peak resident memory in MB";
    Conn c(server.port());
    EXPECT_EQ(c.get("/dati/D100.JPG").status, 200);
}

TEST(ServerLimits, IdleAndSlowConnectionsAreDroppedAndStarveNobody)
{
    SampleCatalogue cat;
    ASSERT_TRUE(cat.fromFixture());
    ServerProcess server(cat.path(), {QStringLiteral("--header-timeout"), QStringLiteral("1"),
                                      QStringLiteral("--idle-timeout"), QStringLiteral("1")});
    ASSERT_FALSE(server.baseUrl().isEmpty());

    // 300 connections that say nothing, 100 that send their headers a few bytes at a time,
    // 100 kept alive after one request.
    std::vector<std::unique_ptr<Conn>> silent, slow, kept;
    for (int i = 0; i < 300; ++i) {
        silent.push_back(std::make_unique<Conn>(server.port()));
        ASSERT_TRUE(silent.back()->ok());
    }
    for (int i = 0; i < 100; ++i) {
        slow.push_back(std::make_unique<Conn>(server.port()));
        ASSERT_TRUE(slow.back()->send("GET /dati/D100.JPG HTTP/1.1\r\n"));
        kept.push_back(std::make_unique<Conn>(server.port()));
        ASSERT_EQ(kept.back()->get("/dati/t200.png").status, 200);
    }
    // Meanwhile a normal client is served at once, again and again.
    const std::string picture = fixtureFile(QStringLiteral("d100.jpg"));
    const auto start = Clock::now();
    int served = 0;
    for (int round = 0; round < 6; ++round) {
        for (auto &s : slow)
            s->send("X-Slow: 1\r\n");
        Conn c(server.port());
        const auto a = c.get("/dati/D100.JPG");
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(a.body, picture);
        if (a.body == picture) ++served;
        QThread::msleep(300);
    }
    EXPECT_EQ(served, 6);
    // Dripping bytes does not keep a request alive past the time allowed for its headers.
    for (auto &s : slow)
        EXPECT_TRUE(s->closedWithin(std::max<long long>(0, 4000 - msSince(start))));
    for (auto &s : silent)
        EXPECT_TRUE(s->closedWithin(1000));
    for (auto &k : kept)
        EXPECT_TRUE(k->closedWithin(1000));
}

TEST(ServerFiles, RangesValidatorsAndHeadAreAnsweredAsCachesExpect)
{
    SampleCatalogue cat;
    ASSERT_TRUE(cat.fromFixture());
    ServerProcess server(cat.path());
    ASSERT_FALSE(server.baseUrl().isEmpty());
    const std::string file = fixtureFile(QStringLiteral("d100.jpg"));
    const long long size = (long long)file.size();
    ASSERT_GT(size, 300);
    const std::string total = "/" + std::to_string(size);

    Conn c(server.port());
    const auto whole = c.get("/dati/D100.JPG");
    ASSERT_EQ(whole.status, 200);
    const std::string etag = whole.header("etag");
    const std::string modified = whole.header("last-modified");
    EXPECT_FALSE(etag.empty());
    EXPECT_FALSE(modified.empty());
    EXPECT_EQ(whole.header("accept-ranges"), "bytes");
    EXPECT_EQ(whole.header("date").size(), 29u) << "Date: Sun, 06 Nov 1994 08:49:37 GMT";

    struct Case
    {
        std::string headers;
        int status;
        std::string body;
        std::string contentRange;
    };
    const Case cases[] = {
        {"Range: bytes=100-199\r\n", 206, file.substr(100, 100), "bytes 100-199" + total},
        {"Range: bytes=-50\r\n", 206, file.substr(size_t(size) - 50),
         "bytes " + std::to_string(size - 50) + "-" + std::to_string(size - 1) + total},
        {"Range: bytes=200-\r\n", 206, file.substr(200),
         "bytes 200-" + std::to_string(size - 1) + total},
        {"Range: bytes=0-99999999\r\n", 206, file, "bytes 0-" + std::to_string(size - 1) + total},
        {"Range: bytes=" + std::to_string(size) + "-\r\n", 416, "", "bytes */" + total.substr(1)},
        {"Range: bytes=0-9,20-29\r\n", 200, file, ""},
        {"Range: lines=1-2\r\n", 200, file, ""},
        {"Range: bytes=100-199\r\nIf-Range: " + etag + "\r\n", 206, file.substr(100, 100),
         "bytes 100-199" + total},
        {"Range: bytes=100-199\r\nIf-Range: \"older\"\r\n", 200, file, ""},
        {"If-None-Match: " + etag + "\r\n", 304, "", ""},
        {"If-None-Match: \"other\", " + etag + "\r\n", 304, "", ""},
        {"If-None-Match: \"other\"\r\n", 200, file, ""},
        {"If-Modified-Since: " + modified + "\r\n", 304, "", ""},
        {"If-Modified-Since: Sat, 01 Jan 2000 00:00:00 GMT\r\n", 200, file, ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.headers);
        // All on one kept-alive connection: every answer must end where it says.
        const auto a = c.get("/dati/d100.jpg", k.headers);
        EXPECT_EQ(a.status, k.status);
        EXPECT_EQ(a.body.size(), k.body.size());
        EXPECT_TRUE(a.body == k.body);
        EXPECT_EQ(a.header("content-range"), k.contentRange);
        if (k.status == 304) {
            EXPECT_EQ(a.header("etag"), etag);
        }
    }
    // HEAD: the headers of the GET, no body; the connection goes on.
    ASSERT_TRUE(c.send("HEAD /dati/D100.JPG HTTP/1.1\r\nHost: x\r\n\r\n"));
    const auto head = c.read(true);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("content-length"), std::to_string(size));
    EXPECT_EQ(head.header("etag"), etag);
    const auto after = c.get("/dati/T200.PNG");
    EXPECT_EQ(after.status, 200);
    EXPECT_EQ(after.body, fixtureFile(QStringLiteral("t200.png")));
}

TEST(ServerCatalogues, SeveralCataloguesAreEachServedUnderTheirName)
{
    QTemporaryDir dir;
    const QString fixture = kxtest::sourceDir() + QStringLiteral("/tests/server/fixture");
    ASSERT_TRUE(kxtest::copyTree(fixture, dir.path() + QStringLiteral("/alpha")));
    ASSERT_TRUE(kxtest::copyTree(fixture, dir.path() + QStringLiteral("/beta")));
    // beta answers its drawing list from a list of its own.
    QFile menu(dir.path() + QStringLiteral("/beta/lists/1/menu.xml"));
    ASSERT_TRUE(menu.open(QIODevice::WriteOnly | QIODevice::Truncate));
    menu.write("<DATI><R><CODICE>B-1</CODICE><CAT>X</CAT><DES>Beta</DES>"
               "<IMMAGINE>d100.jpg</IMMAGINE></R></DATI>");
    menu.close();

    ServerProcess server(dir.path() + QStringLiteral("/alpha"),
                         {QStringLiteral("--catalogue"), dir.path() + QStringLiteral("/beta")});
    ASSERT_FALSE(server.baseUrl().isEmpty()) << server.errorOutput().toStdString();

    Conn c(server.port());
    const auto host = c.get("/alpha/");
    EXPECT_EQ(host.status, 200);
    EXPECT_NE(host.body.find("'/alpha/ricerca.aspx'"), std::string::npos);
    EXPECT_NE(host.body.find("href=\"/alpha/dati/SetupQuarvel.exe\""), std::string::npos);
    const auto moved = c.get("/beta");
    EXPECT_EQ(moved.status, 301);
    EXPECT_EQ(moved.header("location"), "/beta/");
    EXPECT_EQ(c.get("/BETA/dati/D100.JPG").body, fixtureFile(QStringLiteral("d100.jpg")));
    EXPECT_EQ(c.get("/gamma/dati/D100.JPG").status, 404);
    EXPECT_EQ(c.get("/dati/D100.JPG").status, 404);
    const auto index = c.get("/");
    EXPECT_NE(index.body.find("href=\"alpha/\""), std::string::npos);
    EXPECT_NE(index.body.find("href=\"beta/\""), std::string::npos);

    ASSERT_TRUE(c.send(post("/beta/gestione.aspx", command("ELENCOIMMAGINI"))));
    const auto beta = c.read();
    EXPECT_NE(beta.body.find("<CODICE>B-1</CODICE>"), std::string::npos);
    ASSERT_TRUE(c.send(post("/alpha/gestione.aspx", command("ELENCOIMMAGINI"))));
    const auto alpha = c.read();
    EXPECT_EQ(alpha.body.find("<CODICE>B-1</CODICE>"), std::string::npos);
    EXPECT_NE(alpha.body.find("<CODICE>"), std::string::npos);
    const auto search = c.get("/alpha/ricerca.aspx?img=*&lng=1&lst=0");
    EXPECT_NE(search.body.find("action=\"/alpha/ricerca.aspx\""), std::string::npos);

    // A folder of catalogues: each of its catalogue folders, under its name; other folders
    // are left out.
    ASSERT_TRUE(QDir().mkpath(dir.path() + QStringLiteral("/not-a-catalogue")));
    QProcess folder;
    folder.start(kxtest::programPath(QStringLiteral("kestrix-server")),
                 {QStringLiteral("--catalogues"), dir.path(), QStringLiteral("--listen"),
                  QStringLiteral("127.0.0.1:0")});
    ASSERT_TRUE(folder.waitForReadyRead(10000));
    const QByteArray line = folder.readLine();
    Conn f(line.mid(line.lastIndexOf(':') + 1).trimmed().toInt());
    EXPECT_EQ(f.get("/beta/dati/d100.jpg").status, 200);
    EXPECT_EQ(f.get("/alpha/").status, 200);
    EXPECT_EQ(f.get("/not-a-catalogue/").status, 404);
    folder.kill();
    folder.waitForFinished();

    // Two catalogues of the same name cannot share a server.
    QProcess twice;
    twice.start(kxtest::programPath(QStringLiteral("kestrix-server")),
                {QStringLiteral("--catalogue"), dir.path() + QStringLiteral("/alpha"),
                 QStringLiteral("--catalogue"), dir.path() + QStringLiteral("/alpha/"),
                 QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
    ASSERT_TRUE(twice.waitForFinished(10000));
    EXPECT_EQ(twice.exitCode(), 1);
    EXPECT_TRUE(twice.readAllStandardError().contains("two catalogues named alpha"));
}

// ---------------------------------------------------------------------------------------------

namespace {

// Descriptors a process has open; -1 when they cannot be listed.
int openFiles(qint64 pid)
{
    QDir d(QStringLiteral("/proc/%1/fd").arg(pid));
    return d.exists()
               ? int(d.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size())
               : -1;
}

// Processor time a process has used, in clock ticks (user and system).
long long cpuTicks(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray stat = f.readAll();
    // Fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

// Waits up to `ms` for `done` to hold.
template <class F> bool waitUntil(F done, int ms = 10000)
{
    const auto start = Clock::now();
    while (!done()) {
        if (msSince(start) > ms) return false;
        QThread::msleep(20);
    }
    return true;
}

} // namespace

TEST(ServerParsing, BadOrAmbiguousRequestsAreRefusedAndNothingHiddenBehindThemIsAnswered)
{
    SampleCatalogue cat;
    ASSERT_TRUE(cat.fromFixture());
    ServerProcess server(cat.path());
    ASSERT_FALSE(server.baseUrl().isEmpty());

    // A request a server in front would answer on its own: if the bytes before it were read
    // leniently, it would be answered here too.
    const std::string hidden = "GET /dati/t200.png HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::string len = std::to_string(hidden.size());
    const std::string head = "GET /dati/d100.jpg HTTP/1.1\r\nHost: x\r\n";
    struct Case
    {
        std::string name;
        std::string bytes;
        int status;
    };
    const Case cases[] = {
        {"blank before the colon",
         "POST /gestione.aspx HTTP/1.1\r\nHost: x\r\nContent-Length : " + len + "\r\n\r\n" + hidden,
         400},
        {"bare LF hides a length",
         "POST /gestione.aspx HTTP/1.1\r\nHost: x\r\nX-A: 1\nContent-Length: " + len + "\r\n\r\n" +
             hidden,
         400},
        {"bare LF ends the lines", "GET /dati/d100.jpg HTTP/1.1\nHost: x\n\n" + hidden, 400},
        {"bare CR in a value", head + "X-A: 1\rContent-Length: " + len + "\r\n\r\n" + hidden, 400},
        {"NUL in a value", head + std::string("X-A: a\0b\r\n\r\n", 12) + hidden, 400},
        {"DEL in a value", head + "X-A: a\x7f\r\n\r\n" + hidden, 400},
        {"DEL in a name", head + "X\x7f-A: 1\r\n\r\n" + hidden, 400},
        {"NUL in the target",
         std::string("GET /dati/d100.jpg\0 HTTP/1.1\r\nHost: x\r\n\r\n", 41) + hidden, 400},
        {"DEL in the target", "GET /dati/d100\x7f.jpg HTTP/1.1\r\nHost: x\r\n\r\n" + hidden, 400},
        {"CR in the target", "GET /dati/d100\r.jpg HTTP/1.1\r\nHost: x\r\n\r\n" + hidden, 400},
        {"folded header line", head + "X-A: 1\r\n Content-Length: " + len + "\r\n\r\n" + hidden,
         400},
        {"no Host", "GET /dati/d100.jpg HTTP/1.1\r\n\r\n" + hidden, 400},
        {"two Hosts", head + "Host: y\r\n\r\n" + hidden, 400},
        {"two lengths",
         "POST /gestione.aspx HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n"
         "Content-Length: " +
             len + "\r\n\r\n" + hidden,
         400},
        {"a list of lengths",
         "POST /gestione.aspx HTTP/1.1\r\nHost: x\r\nContent-Length: " + len + "," + len +
             "\r\n\r\n" + hidden,
         400},
        {"length and chunked",
         "POST /gestione.aspx HTTP/1.1\r\nHost: x\r\nContent-Length: " + len +
             "\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + hidden,
         400},
        {"chunked",
         "POST /gestione.aspx HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
         "0\r\n\r\n" +
             hidden,
         411},
        {"HTTP/2.0", "GET /dati/d100.jpg HTTP/2.0\r\nHost: x\r\n\r\n" + hidden, 505},
        {"HTTP/1.1 misspelt", "GET /dati/d100.jpg HTTP/1.1x\r\nHost: x\r\n\r\n" + hidden, 400},
        {"20 KB target",
         "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n" + hidden, 414},
        {"20 KB header", head + "X-A: " + std::string(20000, 'a') + "\r\n\r\n" + hidden, 431},
        {"unknown method", "BREW /dati/d100.jpg HTTP/1.1\r\nHost: x\r\n\r\n" + hidden, 501},
        {"method glued to a body", "XXXXXGET /dati/d100.jpg HTTP/1.1\r\nHost: x\r\n\r\n" + hidden,
         501},
        {"known method not served",
         "PUT /dati/d100.jpg HTTP/1.1\r\nHost: x\r\nContent-Length: " + len + "\r\n\r\n" + hidden,
         405},
        {"DELETE", "DELETE /dati/d100.jpg HTTP/1.1\r\nHost: x\r\n\r\n" + hidden, 405},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Conn c(server.port());
        ASSERT_TRUE(c.send(k.bytes));
        const auto a = c.read(false, 5000);
        EXPECT_EQ(a.status, k.status);
        if (k.status == 405) {
            EXPECT_EQ(a.header("allow"), "GET, HEAD, POST");
        }
        bool closed = false;
        const std::string after = c.rest(5000, closed);
        EXPECT_TRUE(closed);
        EXPECT_EQ(after.find("HTTP/"), std::string::npos) << after.substr(0, 200);
    }

    // The strict reading leaves well-formed requests alone: HTTP/1.0 without Host, a blank
    // line before a request, values with tabs and bytes past ASCII, a body laid out on indented
    // lines, pipelined requests.
    const std::string picture = fixtureFile(QStringLiteral("d100.jpg"));
    Conn c(server.port());
    ASSERT_TRUE(c.send("GET /dati/d100.jpg HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"
                       "\r\nGET /dati/d100.jpg HTTP/1.1\r\nHost: x\r\nX-A: a\tb \xc3\xa9\r\n\r\n" +
                       post("/gestione.aspx", "<RICHIESTA>\n  <COMANDO>ELENCOIMMAGINI</COMANDO>\n"
                                              "\t<PARAMETRI><LINGUA>1</LINGUA></PARAMETRI>\n"
                                              "</RICHIESTA>") +
                       hidden));
    for (int i = 0; i < 2; ++i) {
        const auto a = c.read();
        EXPECT_EQ(a.status, 200);
        EXPECT_TRUE(a.body == picture);
    }
    const auto list = c.read();
    EXPECT_EQ(list.status, 200);
    EXPECT_NE(list.body.find("esito=\"1\""), std::string::npos);
    EXPECT_EQ(c.read().body, fixtureFile(QStringLiteral("t200.png")));
}

TEST(ServerParsing, ARequestPipelinedBehindALargeAnswerIsAnswered)
{
    SampleCatalogue cat;
    ASSERT_TRUE(cat.fromFixture());
    // 6 MB: more than the socket takes in one go, so the answer is written in several turns.
    std::string big(6 << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 2654435761u >> 24);
    QFile f(cat.path() + QStringLiteral("/dati/big.bin"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(big.data(), qint64(big.size())), qint64(big.size()));
    f.close();
    ServerProcess server(cat.path());
    ASSERT_FALSE(server.baseUrl().isEmpty());

    Conn c(server.port());
    // Both in one write, a file then a command: the second is read with the first.
    ASSERT_TRUE(c.send("GET /dati/big.bin HTTP/1.1\r\nHost: x\r\n\r\n" +
                       post("/gestione.aspx", command("ELENCOIMMAGINI"))));
    const auto first = c.read(false, 20000);
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body.size(), big.size());
    EXPECT_TRUE(first.body == big);
    const auto second = c.read(false, 5000);
    EXPECT_EQ(second.status, 200);
    EXPECT_NE(second.body.find("esito=\"1\""), std::string::npos);
    // And the other way round: a large command answer, then a file.
    ASSERT_TRUE(c.send("GET /dati/big.bin HTTP/1.1\r\nHost: x\r\n\r\n"
                       "GET /dati/d100.jpg HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_TRUE(c.read(false, 20000).body == big);
    EXPECT_EQ(c.read(false, 5000).body, fixtureFile(QStringLiteral("d100.jpg")));
}

TEST(ServerParsing, ABlankLineTheNetworkCutInTwoIsSkippedLikeAnyOther)
{
    SampleCatalogue cat;
    ASSERT_TRUE(cat.fromFixture());
    ServerProcess server(cat.path());
    ASSERT_FALSE(server.baseUrl().isEmpty());

    // The CR of a blank line comes behind one request, its LF in front of the next.
    Conn c(server.port());
    ASSERT_TRUE(c.send("GET /dati/d100.jpg HTTP/1.1\r\nHost: x\r\n\r\n\r"));
    EXPECT_EQ(c.read().status, 200);
    ASSERT_TRUE(c.send("\nGET /dati/t200.png HTTP/1.1\r\nHost: x\r\n\r\n"));
    const auto a = c.read();
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, fixtureFile(QStringLiteral("t200.png")));
    // A CR that starts no blank line is still refused.
    Conn d(server.port());
    ASSERT_TRUE(d.send("GET /dati/d100.jpg HTTP/1.1\r\nHost: x\r\n\r\n\r"));
    EXPECT_EQ(d.read().status, 200);
    ASSERT_TRUE(d.send("GET /dati/t200.png HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(d.read().status, 400);
}

TEST(ServerParsing, TheLimitOnRequestHeadsHoldsHoweverTheBytesArrive)
{
    SampleCatalogue cat;
    ASSERT_TRUE(cat.fromFixture());
    ServerProcess server(cat.path());
    ASSERT_FALSE(server.baseUrl().isEmpty());

    // A request line and headers of `size` bytes in all (16 KB is the limit), the bulk in a
    // header or, with `inLine`, in the request line.
    const auto head = [](size_t size, bool inLine = false) {
        const std::string fixed = "GET /dati/d100.jpg HTTP/1.1\r\nHost: x\r\nX-A: \r\n\r\n";
        const std::string bulk(size - fixed.size(), 'a');
        return inLine ? "GET /dati/d100.jpg?" + bulk.substr(1) +
                            " HTTP/1.1\r\nHost: x\r\nX-A: \r\n\r\n"
                      : "GET /dati/d100.jpg HTTP/1.1\r\nHost: x\r\nX-A: " + bulk + "\r\n\r\n";
    };
    struct Case
    {
        const char *name;
        std::string bytes;
        int status; // of the last request
    };
    const Case cases[] = {
        {"at the limit", head(16384), 200},
        {"one byte over", head(16385), 431},
        {"a little over", head(16384 + 24), 431},
        {"a little over, behind a blank line", "\r\n" + head(16384 + 24), 431},
        {"a little over, behind a request", head(100) + head(16384 + 24), 431},
        {"at the limit, in the line", head(16384, true), 200},
        {"the line alone over", head(16384 + 24, true), 414},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Conn c(server.port());
        ASSERT_TRUE(c.send(k.bytes));
        Conn::Answer a = c.read(false, 5000);
        if (k.bytes.size() > 16384 + 100) {
            // The small request in front is answered first.
            EXPECT_EQ(a.status, 200);
            a = c.read(false, 5000);
        }
        EXPECT_EQ(a.status, k.status);
    }
}

TEST(ServerLimits, TheConnectionLimitCountsTheWholeProcess)
{
    SampleCatalogue cat;
    ASSERT_TRUE(cat.fromFixture());
    OwnServer server({QStringLiteral("--catalogue"), cat.path(), QStringLiteral("--threads"),
                      QStringLiteral("4"), QStringLiteral("--max-connections"),
                      QStringLiteral("40"), QStringLiteral("--idle-timeout"), QStringLiteral("60"),
                      QStringLiteral("--header-timeout"), QStringLiteral("60")});
    ASSERT_GT(server.port(), 0);

    // 39 connections arrive at once and are kept open; wherever they landed, one more client
    // is still served.
    std::vector<std::unique_ptr<Conn>> held;
    for (int i = 0; i < 39; ++i) {
        held.push_back(std::make_unique<Conn>(server.port()));
        ASSERT_TRUE(held.back()->ok());
    }
    for (auto &h : held)
        ASSERT_TRUE(h->send("GET /dati/t200.png HTTP/1.1\r\nHost: x\r\n\r\n"));
    for (auto &h : held)
        ASSERT_EQ(h->read().status, 200);
    auto fortieth = std::make_unique<Conn>(server.port());
    EXPECT_EQ(fortieth->get("/dati/t200.png").status, 200);
    // At the limit, a further client is closed at once.
    {
        Conn over(server.port());
        bool closed = false;
        over.send("GET /dati/t200.png HTTP/1.1\r\nHost: x\r\n\r\n");
        EXPECT_EQ(over.rest(5000, closed), "");
        EXPECT_TRUE(closed);
    }
    // One leaves: room for one more.
    fortieth.reset();
    EXPECT_TRUE(waitUntil([&] { return Conn(server.port()).get("/dati/t200.png").status == 200; }));
}

TEST(ServerLimits, ABurstOfConnectionsIsSpreadOverEveryEventLoop)
{
    SampleCatalogue cat;
    ASSERT_TRUE(cat.fromFixture());
    OwnServer server({QStringLiteral("--catalogue"), cat.path(), QStringLiteral("--threads"),
                      QStringLiteral("4")});
    ASSERT_GT(server.port(), 0);

    // 200 clients connect at once, then each asks for a file.
    std::vector<std::unique_ptr<Conn>> burst;
    for (int i = 0; i < 200; ++i) {
        burst.push_back(std::make_unique<Conn>(server.port()));
        ASSERT_TRUE(burst.back()->ok());
    }
    for (auto &c : burst)
        ASSERT_TRUE(c->send("GET /dati/t200.png HTTP/1.1\r\nHost: x\r\n\r\n"));
    for (auto &c : burst)
        ASSERT_EQ(c->read().status, 200);
    burst.clear();

    // On stopping, the server says how many connections each loop served: every loop had its
    // share, none was left idle while another took the whole burst.
    const QByteArray said = server.stop();
    const qsizetype at = said.indexOf("connections served by each event loop:");
    ASSERT_GE(at, 0) << said.toStdString();
    const QList<QByteArray> counts =
        said.mid(at).split('\n').first().split(':').last().trimmed().split(' ');
    ASSERT_EQ(counts.size(), 4) << said.toStdString();
    int total = 0;
    for (const QByteArray &n : counts) {
        EXPECT_GE(n.toInt(), 40) << said.toStdString();
        total += n.toInt();
    }
    EXPECT_EQ(total, 200);
}

TEST(ServerLimits, OutOfDescriptorsAnExistingFileIsBusyNotMissingAndTheServerDoesNotSpin)
{
    SampleCatalogue cat;
    ASSERT_TRUE(cat.fromFixture());
    const rlim_t maxFiles = 64;
    OwnServer server({QStringLiteral("--catalogue"), cat.path(), QStringLiteral("--threads"),
                      QStringLiteral("1"), QStringLiteral("--workers"), QStringLiteral("2"),
                      QStringLiteral("--idle-timeout"), QStringLiteral("60"),
                      QStringLiteral("--header-timeout"), QStringLiteral("60")},
                     maxFiles);
    ASSERT_GT(server.port(), 0);

    // More clients than descriptors: the server takes connections until it has none left.
    std::vector<std::unique_ptr<Conn>> conns;
    for (int i = 0; i < 100; ++i) {
        conns.push_back(std::make_unique<Conn>(server.port()));
        ASSERT_TRUE(conns.back()->ok());
    }
    ASSERT_TRUE(waitUntil([&] { return openFiles(server.pid()) >= int(maxFiles); }))
        << openFiles(server.pid());

    // The first client was taken: its file cannot be opened now, which is no "not found". (A
    // descriptor the server used for a moment and let go is soon taken by a waiting client.)
    Conn::Answer busy;
    EXPECT_TRUE(waitUntil([&] {
        busy = conns[0]->get("/dati/d100.jpg");
        EXPECT_NE(busy.status, 404);
        return busy.status == 503;
    }));
    EXPECT_EQ(busy.header("retry-after"), "1");

    // Waiting clients cost no processor time: the server does not try to accept in a loop.
    const long long before = cpuTicks(server.pid());
    const auto start = Clock::now();
    QThread::msleep(1000);
    const double seconds = double(cpuTicks(server.pid()) - before) / double(::sysconf(_SC_CLK_TCK));
    EXPECT_LT(seconds, 0.25 * double(msSince(start)) / 1000.0);

    // Once clients leave, the same file is served again, on the same connection.
    for (size_t i = 1; i < conns.size(); ++i)
        conns[i].reset();
    const std::string picture = fixtureFile(QStringLiteral("d100.jpg"));
    EXPECT_TRUE(waitUntil([&] { return conns[0]->get("/dati/d100.jpg").body == picture; }));
    Conn fresh(server.port());
    EXPECT_EQ(fresh.get("/dati/D100.JPG").status, 200);
}

TEST(ServerLimits, ClientsThatAskForABigListAndNeverReadShareTheLoadedList)
{
    SampleCatalogue cat;
    ASSERT_TRUE(cat.fromFixture());
    // A drawing list of some 24 MB.
    std::string list = "<DATI>";
    const std::string memo(200, '5');
    for (int i = 0; list.size() < (24u << 20); ++i)
        list += "<R><CODICE>D-" + std::to_string(i) +
                "</CODICE><IMMAGINE>d100.jpg</IMMAGINE><MEMO>" + memo + "</MEMO></R>";
    list += "</DATI>";
    QFile f(cat.path() + QStringLiteral("/lists/1/immagini.xml"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(list.data(), qint64(list.size())), qint64(list.size()));
    f.close();
    OwnServer server({QStringLiteral("--catalogue"), cat.path()});
    ASSERT_GT(server.port(), 0);

    // Once loaded, the list is what the server holds.
    Conn first(server.port());
    ASSERT_TRUE(first.send(post("/gestione.aspx", command("IMMAGINI"))));
    const auto whole = first.read(false, 30000);
    ASSERT_EQ(whole.status, 200);
    EXPECT_NE(whole.body.find(list), std::string::npos);
    const long long idle = peakMemoryMb(server.pid(), "VmRSS:");
    ASSERT_GT(idle, 0);

    // Eight clients ask for it and read nothing: their answers wait, unsent, in the server.
    std::vector<std::unique_ptr<Conn>> readers;
    for (int i = 0; i < 8; ++i) {
        readers.push_back(std::make_unique<Conn>(server.port()));
        ASSERT_TRUE(readers.back()->send(post("/gestione.aspx", command("IMMAGINI"))));
    }
    for (auto &r : readers)
        ASSERT_TRUE(r->answerStarted(30000));
    const long long held = peakMemoryMb(server.pid(), "VmRSS:") - idle;
    // A copy each would be 8 x 24 MB.
    EXPECT_LT(held, 48) << "MB held for the waiting answers";

    // Each of them still gets the whole list when it reads at last.
    const auto late = readers.back()->read(false, 30000);
    EXPECT_EQ(late.status, 200);
    EXPECT_TRUE(late.body == whole.body);
}

// Answers of their own waiting for clients that do not read count against the same budget as
// request bodies: once they fill it, new commands are refused until one is read, while files are
// still served.
TEST(ServerLimits, AnswersWaitingForSlowReadersShareTheBudget)
{
    SampleCatalogue cat;
    ASSERT_TRUE(cat.fromFixture());
    // A price list whose rows, all asked for, make an answer of some 17 MB.
    std::string rows = "<DATI>", codes;
    const std::string des(100, 'd');
    for (int i = 0; i < 120000; ++i) {
        rows += "<R><COD>A" + std::to_string(i) + "</COD><DES>" + des + "</DES><PR>1,00</PR></R>";
        codes += (i ? ";A" : "A") + std::to_string(i);
    }
    rows += "</DATI>";
    QFile f(cat.path() + QStringLiteral("/lists/1/articoli-0.xml"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(rows.data(), qint64(rows.size())), qint64(rows.size()));
    f.close();
    ServerProcess server(cat.path(), {QStringLiteral("--max-held"), QStringLiteral("20M")});
    ASSERT_FALSE(server.baseUrl().isEmpty());
    std::string body = command("ELENCOARTICOLI");
    body.insert(body.find("</PARAMETRI>"),
                "<LISTINO>0</LISTINO><ARTICOLI>" + codes + "</ARTICOLI>");
    const std::string request = post("/gestione.aspx", body);

    // Two clients ask and read nothing: their answers wait in the server.
    Conn first(server.port()), second(server.port());
    ASSERT_TRUE(first.send(request));
    ASSERT_TRUE(first.answerStarted(60000));
    ASSERT_TRUE(second.send(request));
    ASSERT_TRUE(second.answerStarted(60000));
    {
        Conn third(server.port());
        ASSERT_TRUE(third.send(post("/gestione.aspx", command("ELENCOIMMAGINI"))));
        const auto busy = third.read(false, 10000);
        EXPECT_EQ(busy.status, 503);
        EXPECT_EQ(busy.header("retry-after"), "1");
        Conn files(server.port());
        EXPECT_EQ(files.get("/dati/d100.jpg").status, 200);
    }
    // Once one of them has read its answer, whole, its share is free again.
    const auto whole = first.read(false, 60000);
    EXPECT_EQ(whole.status, 200);
    EXPECT_NE(whole.body.find("<COD>A119999</COD>"), std::string::npos);
    Conn later(server.port());
    ASSERT_TRUE(later.send(post("/gestione.aspx", command("ELENCOIMMAGINI"))));
    EXPECT_EQ(later.read().status, 200);
}

TEST(ServerLimits, RequestBodiesHeldAtOnceStayWithinTheirBudget)
{
    SampleCatalogue cat;
    ASSERT_TRUE(cat.fromFixture());
    ServerProcess server(cat.path(), {QStringLiteral("--max-command"), QStringLiteral("1M"),
                                      QStringLiteral("--max-bodies"), QStringLiteral("3M")});
    ASSERT_FALSE(server.baseUrl().isEmpty());

    // Three commands of almost 1 MB each, admitted (the server asks for their bodies), then all
    // but their last byte sent: the budget is nearly spent on them.
    std::string body = command("ELENCOIMMAGINI");
    body.insert(body.find("</PARAMETRI>"),
                "<X>" + std::string(1000000 - body.size() - 7, 'x') + "</X>");
    ASSERT_EQ(body.size(), 1000000u);
    const std::string request = post("/gestione.aspx", body);
    const size_t headEnd = request.find("\r\n\r\n");
    std::vector<std::unique_ptr<Conn>> slow;
    for (int i = 0; i < 3; ++i) {
        slow.push_back(std::make_unique<Conn>(server.port()));
        ASSERT_TRUE(
            slow.back()->send(request.substr(0, headEnd) + "\r\nExpect: 100-continue\r\n\r\n"));
        ASSERT_EQ(slow.back()->read().status, 100);
        ASSERT_TRUE(slow.back()->send(request.substr(headEnd + 4, body.size() - 1)));
    }
    // A fourth is refused before its body is read, for now; a small one still fits.
    {
        Conn c(server.port());
        ASSERT_TRUE(c.send(request.substr(0, headEnd + 4)));
        const auto busy = c.read(false, 5000);
        EXPECT_EQ(busy.status, 503);
        EXPECT_EQ(busy.header("retry-after"), "1");
    }
    {
        Conn small(server.port());
        ASSERT_TRUE(small.send(post("/gestione.aspx", command("ELENCOIMMAGINI"))));
        EXPECT_EQ(small.read().status, 200);
    }
    // One of the three ends and is answered: its share is free again.
    ASSERT_TRUE(slow[0]->send(request.substr(request.size() - 1)));
    EXPECT_EQ(slow[0]->read().status, 200);
    Conn fourth(server.port());
    ASSERT_TRUE(fourth.send(request));
    EXPECT_EQ(fourth.read().status, 200);
}
