#include "HttpLoop.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <unordered_map>

namespace kxs {

std::atomic<bool> gStopAsked{false};

namespace {

constexpr unsigned long long kListenId = 0;
constexpr unsigned long long kWakeId = 1;
// How long a closing connection is read and discarded, so the client sees the answer instead
// of a reset.
constexpr int kLingerMs = 2000;
// After a stop is asked for, answers in progress get this long to finish.
constexpr int kStopGraceMs = 10000;
// Out of descriptors, a loop stops accepting for this long instead of trying again at once.
constexpr int kAcceptPauseMs = 100;

} // namespace

HttpServer::Loop::Loop(HttpServer &server, int listenFd)
    : mServer(server), mLimits(server.mLimits), mListenFd(listenFd)
{
    mEpoll = ::epoll_create1(EPOLL_CLOEXEC);
    mWakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kWakeId;
    ::epoll_ctl(mEpoll, EPOLL_CTL_ADD, mWakeFd, &ev);
}

HttpServer::Loop::~Loop()
{
    for (auto &[id, c] : mConns)
        ::close(c->fd);
    for (const int fd : mHanded)
        ::close(fd);
    ::close(mWakeFd);
    ::close(mEpoll);
}

void HttpServer::Loop::run()
{
    epoll_event events[256];
    auto nextSweep = after(250);
    auto stopDeadline = Clock::time_point::max();
    for (;;) {
        if (gStopAsked.load() && !mStopping) {
            mStopping = true;
            stopDeadline = after(kStopGraceMs);
            ::epoll_ctl(mEpoll, EPOLL_CTL_DEL, mListenFd, nullptr);
        }
        if (mStopping && (stopStep() || Clock::now() >= stopDeadline)) return;
        if (!mListening && !mStopping && Clock::now() >= mAcceptResume) {
            // Every loop waits on the one listening socket; the kernel wakes one of them.
            epoll_event ev{};
            ev.events = EPOLLIN | EPOLLEXCLUSIVE;
            ev.data.u64 = kListenId;
            mListening = ::epoll_ctl(mEpoll, EPOLL_CTL_ADD, mListenFd, &ev) == 0;
        }
        int waitMs = 250;
        if (!mListening && !mStopping) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(mAcceptResume - Clock::now());
            waitMs = int(std::clamp<long long>(left.count(), 0, waitMs));
        }
        const int n = ::epoll_wait(mEpoll, events, 256, waitMs);
        for (int i = 0; i < n; ++i) {
            const unsigned long long id = events[i].data.u64;
            if (id == kListenId) {
                acceptAll();
            } else if (id == kWakeId) {
                wake();
            } else {
                const auto it = mConns.find(id);
                if (it != mConns.end() && !it->second->dead) onEvent(*it->second, events[i].events);
            }
        }
        for (const unsigned long long id : mDead)
            mConns.erase(id);
        mDead.clear();
        if (Clock::now() >= nextSweep) {
            sweep();
            nextSweep = after(250);
        }
    }
}

// While stopping: closes the connections that wait for a request; true when none is left.
bool HttpServer::Loop::stopStep()
{
    for (auto &[id, c] : mConns) {
        if (!c->dead && c->state == State::Idle && c->in.empty()) close(*c);
    }
    for (const unsigned long long id : mDead)
        mConns.erase(id);
    mDead.clear();
    return mConns.empty();
}

void HttpServer::Loop::acceptAll()
{
    for (;;) {
        const int fd = ::accept4(mListenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: the waiting clients stay queued while this loop pauses,
                // rather than spinning on a socket that stays ready.
                ::epoll_ctl(mEpoll, EPOLL_CTL_DEL, mListenFd, nullptr);
                mListening = false;
                mAcceptResume = after(kAcceptPauseMs);
            }
            return;
        }
        // One limit for the whole process, whichever loop the connections landed on.
        if (mServer.mOpenConns.fetch_add(1) >= mLimits.maxConnections) {
            mServer.mOpenConns.fetch_sub(1);
            ::close(fd);
            continue;
        }
        // Whichever loop the kernel woke, the connections go to the loops in turn: a burst
        // would otherwise land on the one loop that took it.
        Loop &to = *mServer.mLoops[mServer.mNextLoop.fetch_add(1) % mServer.mLoops.size()];
        if (&to == this)
            adopt(fd);
        else
            to.hand(fd);
    }
}

void HttpServer::Loop::hand(int fd)
{
    {
        std::lock_guard lock(mPostMutex);
        mHanded.push_back(fd);
    }
    const unsigned long long one = 1;
    (void)!::write(mWakeFd, &one, sizeof one);
}

void HttpServer::Loop::adopt(int fd)
{
    if (mStopping) {
        ::close(fd);
        mServer.mOpenConns.fetch_sub(1);
        return;
    }
    ++mTaken;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto c = std::make_unique<Conn>(mLimits.maxHead, mLimits.maxBody);
    c->fd = fd;
    c->id = mNextId++;
    // A fresh connection must send its request as promptly as headers must arrive.
    c->deadline = after(std::min(mLimits.headerTimeoutMs, mLimits.idleTimeoutMs));
    Conn &ref = *c;
    mConns.emplace(c->id, std::move(c));
    setEvents(ref, EPOLLIN);
}

void HttpServer::Loop::setEvents(Conn &c, uint32_t events)
{
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = c.id;
    ::epoll_ctl(mEpoll, c.registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, c.fd, &ev);
    c.registered = true;
    c.events = events;
}

void HttpServer::Loop::onEvent(Conn &c, uint32_t events)
{
    if (c.state == State::Busy) {
        // Only a hang-up or an error is reported while a worker has the request.
        if (events & (EPOLLHUP | EPOLLERR)) close(c);
        return;
    }
    if (c.state == State::Write) {
        if (events & (EPOLLHUP | EPOLLERR)) {
            close(c);
            return;
        }
        writeOut(c);
        // A request pipelined behind this answer may already be read: no event will come for it.
        if (!c.dead && c.state == State::Idle) advance(c);
        return;
    }
    readInput(c);
    if (!c.dead && c.state != State::Drain) advance(c);
}

void HttpServer::Loop::readInput(Conn &c)
{
    char buf[65536];
    for (;;) {
        size_t room = sizeof buf;
        if (c.state != State::Drain) {
            // Never hold more than the rest of one request and the headers of the next.
            const size_t left = c.reader.room(c.in);
            if (left == 0) return;
            room = std::min(room, left);
        }
        const ssize_t n = ::recv(c.fd, buf, room, 0);
        if (n > 0) {
            if (c.state != State::Drain) c.in.append(buf, size_t(n));
            if (size_t(n) < room) return;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n < 0 && errno == EINTR) continue;
        // End of stream or an error: nothing more will come on this connection.
        close(c);
        return;
    }
}

void HttpServer::Loop::advance(Conn &c)
{
    while (!c.dead) {
        if (c.state == State::Idle) {
            if (!c.reader.start(c.in)) return;
            c.request = HttpRequest();
            c.state = State::Head;
            c.deadline = after(mLimits.headerTimeoutMs);
        }
        const RequestReader::Step step = c.reader.feed(c.in);
        if (step == RequestReader::Step::More) return;
        if (step == RequestReader::Step::Refused) {
            refuse(c, c.reader.status());
            return;
        }
        if (step == RequestReader::Step::Header) {
            if (!headerDone(c)) return;
            continue;
        }
        c.request = c.reader.take();
        c.head = c.request.method == "HEAD";
        dispatch(c);
        // A request answered at once leaves the connection Idle for the next one.
        if (c.state != State::Idle) return;
    }
}

// Checks a request's header once it is in, and moves to its body. False when it was refused.
bool HttpServer::Loop::headerDone(Conn &c)
{
    c.keepAlive = c.reader.keepAlive();
    const size_t length = size_t(c.reader.contentLength());
    if (length > 0) {
        // Bodies and answers held across all connections stay within the budget: past it, a
        // body is refused before it is read.
        if (mServer.mHeldBytes.fetch_add(length) + length > mLimits.heldBudget) {
            mServer.mHeldBytes.fetch_sub(length);
            refuse(c, 503);
            return false;
        }
        c.bodyHeld = length;
    }
    c.state = State::Body;
    c.deadline = after(mLimits.bodyTimeoutMs);
    if (length > 0 && c.in.empty() &&
        hasToken(c.reader.request().header("expect"), "100-continue")) {
        static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
        (void)!::send(c.fd, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL);
    }
    return true;
}

void HttpServer::Loop::refuse(Conn &c, int status)
{
    c.keepAlive = false;
    c.head = false;
    c.in.clear();
    HttpResponse r(status, std::string(reasonPhrase(status)) + "\n", "text/plain");
    if (status == 405) r.setHeader("Allow", "GET, HEAD, POST");
    if (status == 503) r.setHeader("Retry-After", "1");
    r.close = true;
    answer(c, std::move(r));
}

void HttpServer::Loop::dispatch(Conn &c)
{
    if (mServer.mFast) {
        std::optional<HttpResponse> r;
        try {
            r = mServer.mFast(c.request);
        } catch (const std::exception &e) {
            // A failure answers this request only; the loop serves every other connection.
            r = HttpResponse(500, std::string("error: ") + e.what() + "\n", "text/plain");
        }
        if (r) {
            answer(c, std::move(*r));
            return;
        }
    }
    // Commands and pages build their answers in memory: while the answers waiting for slow
    // readers fill the budget, new ones wait for the client's next try.
    if (mServer.mHeldBytes.load() > mLimits.heldBudget) {
        refuse(c, 503);
        return;
    }
    c.state = State::Busy;
    setEvents(c, 0);
    mServer.submit({this, c.id, std::move(c.request)});
}

void HttpServer::Loop::post(unsigned long long id, HttpResponse response)
{
    {
        std::lock_guard lock(mPostMutex);
        mPosted.emplace_back(id, std::move(response));
    }
    const unsigned long long one = 1;
    (void)!::write(mWakeFd, &one, sizeof one);
}

void HttpServer::Loop::wake()
{
    unsigned long long count;
    (void)!::read(mWakeFd, &count, sizeof count);
    std::vector<std::pair<unsigned long long, HttpResponse>> posted;
    std::vector<int> handed;
    {
        std::lock_guard lock(mPostMutex);
        posted.swap(mPosted);
        handed.swap(mHanded);
    }
    for (const int fd : handed)
        adopt(fd);
    for (auto &[id, response] : posted) {
        const auto it = mConns.find(id);
        if (it == mConns.end() || it->second->dead) continue;
        Conn &c = *it->second;
        answer(c, std::move(response));
        if (!c.dead && c.state == State::Idle) advance(c);
    }
}

void HttpServer::Loop::releaseBody(Conn &c)
{
    mServer.mHeldBytes.fetch_sub(c.bodyHeld);
    c.bodyHeld = 0;
}

void HttpServer::Loop::releaseAnswer(Conn &c)
{
    mServer.mHeldBytes.fetch_sub(c.answerHeld);
    c.answerHeld = 0;
}

void HttpServer::Loop::answer(Conn &c, HttpResponse response)
{
    // The request, its body with it, has been dealt with.
    releaseBody(c);
    releaseAnswer(c);
    const bool head = c.head;
    c.request = HttpRequest();
    if (response.close || mStopping) c.keepAlive = false;
    c.response = std::move(response);
    HttpResponse &r = c.response;
    c.out = r.head(c.keepAlive);
    c.outPos = 0;
    c.part = 0;
    c.partPos = 0;
    c.fileLeft = 0;
    c.hardClose = false;
    bool sendParts = false;
    if (!head && !r.headOnly && r.status != 304) {
        long long length = r.bodyLength();
        if (r.cutAfter >= 0 && r.cutAfter < length) {
            length = r.cutAfter;
            c.hardClose = true;
        }
        if (r.fileFd >= 0) {
            c.fileLeft = length;
        } else {
            size_t left = size_t(length);
            const std::string_view whole[3] = {r.body, r.shared, r.tail};
            for (size_t i = 0; i < 3; ++i) {
                c.parts[i] = whole[i].substr(0, left);
                left -= c.parts[i].size();
            }
            if (length <= 65536) {
                // A small answer goes out in one write with its headers.
                for (std::string_view &p : c.parts) {
                    c.out += p;
                    p = {};
                }
            } else {
                sendParts = true;
            }
        }
    }
    if (!sendParts) {
        c.part = 3; // nothing follows the headers but a file, if any
        r.body.clear();
        r.tail.clear();
        r.shared = {};
        r.owner.reset();
    }
    // What this answer holds of its own until it is written: a shared list is not counted.
    c.answerHeld = c.out.size() + (sendParts ? r.body.size() + r.tail.size() : 0);
    mServer.mHeldBytes.fetch_add(c.answerHeld);
    c.state = State::Write;
    c.deadline = after(mLimits.writeTimeoutMs);
    writeOut(c);
}

// One send of data[pos, size); false when the socket is full (waiting for room) or closed.
bool HttpServer::Loop::sendSome(Conn &c, const char *data, size_t size, size_t &pos, int flags)
{
    const ssize_t n = ::send(c.fd, data + pos, size - pos, MSG_NOSIGNAL | flags);
    if (n < 0) {
        if (errno == EINTR) return true;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (c.events != EPOLLOUT) setEvents(c, EPOLLOUT);
            return false;
        }
        close(c);
        return false;
    }
    pos += size_t(n);
    c.deadline = after(mLimits.writeTimeoutMs);
    return true;
}

void HttpServer::Loop::writeOut(Conn &c)
{
    while (c.outPos < c.out.size()) {
        const int more = c.fileLeft > 0 || c.part < 3 ? MSG_MORE : 0;
        if (!sendSome(c, c.out.data(), c.out.size(), c.outPos, more)) return;
    }
    for (; c.part < 3; ++c.part, c.partPos = 0) {
        const std::string_view p = c.parts[c.part];
        while (c.partPos < p.size()) {
            if (!sendSome(c, p.data(), p.size(), c.partPos, 0)) return;
        }
    }
    while (c.fileLeft > 0) {
        off_t offset = off_t(c.response.fileOffset);
        const ssize_t n = ::sendfile(c.fd, c.response.fileFd, &offset,
                                     size_t(std::min<long long>(c.fileLeft, 1 << 22)));
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (c.events != EPOLLOUT) setEvents(c, EPOLLOUT);
                return;
            }
            close(c);
            return;
        }
        if (n == 0) {
            // The file shrank under us: the announced length cannot be kept.
            close(c);
            return;
        }
        c.response.fileOffset = offset;
        c.fileLeft -= n;
        c.deadline = after(mLimits.writeTimeoutMs);
    }
    finish(c);
}

void HttpServer::Loop::finish(Conn &c)
{
    if (c.response.exitAfter) {
        // The answer has been written: leave at once, as a server that goes down would.
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(0);
    }
    c.response = HttpResponse();
    c.out.clear();
    c.out.shrink_to_fit();
    releaseAnswer(c);
    c.outPos = 0;
    for (std::string_view &p : c.parts)
        p = {};
    c.part = 0;
    c.partPos = 0;
    if (c.hardClose) {
        close(c);
        return;
    }
    if (!c.keepAlive) {
        ::shutdown(c.fd, SHUT_WR);
        c.state = State::Drain;
        c.in.clear();
        c.deadline = after(kLingerMs);
        setEvents(c, EPOLLIN);
        return;
    }
    c.state = State::Idle;
    c.deadline = after(mLimits.idleTimeoutMs);
    if (c.in.capacity() > 2 * mLimits.maxHead && c.in.empty()) c.in.shrink_to_fit();
    setEvents(c, EPOLLIN);
}

void HttpServer::Loop::close(Conn &c)
{
    if (c.dead) return;
    c.dead = true;
    ::epoll_ctl(mEpoll, EPOLL_CTL_DEL, c.fd, nullptr);
    ::close(c.fd);
    mServer.mOpenConns.fetch_sub(1);
    releaseBody(c);
    releaseAnswer(c);
    mDead.push_back(c.id);
}

void HttpServer::Loop::sweep()
{
    const auto now = Clock::now();
    for (auto &[id, c] : mConns) {
        // A request with a worker has no deadline here; everything else has one.
        if (!c->dead && c->state != State::Busy && now >= c->deadline) close(*c);
    }
    for (const unsigned long long id : mDead)
        mConns.erase(id);
    mDead.clear();
}

} // namespace kxs
