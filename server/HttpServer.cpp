/*
 * Opens the listening socket, starts the event loops and the worker threads, and carries jobs from
 * loops to workers. Loops hand each whole request to submit(), which queues it. A worker pops the
 * job, runs the handler and posts the answer back to the loop that sent it, keyed by connection
 * id. requestStop only sets a flag that the loops watch.
 */
#include "HttpServer.h"

#include "HttpLoop.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kxs {

HttpServer::HttpServer(const HttpLimits &limits, Handler handler, FastHandler fast)
    : mLimits(limits), mHandler(std::move(handler)), mFast(std::move(fast))
{
    // Clamping to at least one guarantees mLoops[0] exists when run() uses it.
    if (mLimits.loops < 1) mLimits.loops = 1;
    if (mLimits.workers < 1) mLimits.workers = 1;
}

HttpServer::~HttpServer()
{
    if (mListenFd >= 0) ::close(mListenFd);
}

bool HttpServer::listen(const std::string &hostIn, int port, std::string &error)
{
    std::string host = hostIn;
    // An IPv6 literal such as "[::1]" becomes "::1" for getaddrinfo; "[]" is left as is.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) {
        error = "cannot resolve " + hostIn;
        return false;
    }
    // Only the first resolved address is used. The socket is non-blocking so the loops' accepts
    // return at once when nothing is waiting.
    const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const bool ok =
        fd >= 0 && ::bind(fd, found->ai_addr, found->ai_addrlen) == 0 && ::listen(fd, 4096) == 0;
    ::freeaddrinfo(found);
    if (!ok) {
        error = "cannot bind " + hostIn + ":" + std::to_string(port) + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return false;
    }
    // Reads the bound address back so that port 0 reports the port the kernel picked.
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    mPort = addr.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6 *>(&addr)->sin6_port)
                                       : ntohs(reinterpret_cast<sockaddr_in *>(&addr)->sin_port);
    mListenFd = fd;
    return true;
}

void HttpServer::run()
{
    for (int i = 0; i < mLimits.loops; ++i)
        mLoops.push_back(std::make_unique<Loop>(*this, mListenFd));
    for (int i = 0; i < mLimits.workers; ++i)
        mThreads.emplace_back([this] { workerMain(); });
    std::vector<std::thread> loops;
    // Starts at 1 because loop 0 runs on the calling thread. run() returns once every loop has
    // returned.
    for (int i = 1; i < mLimits.loops; ++i)
        loops.emplace_back([this, i] { mLoops[size_t(i)]->run(); });
    mLoops[0]->run();
    for (auto &t : loops)
        t.join();
}

std::vector<size_t> HttpServer::connectionsPerLoop() const
{
    std::vector<size_t> out;
    for (const auto &l : mLoops)
        out.push_back(l->taken());
    return out;
}

void HttpServer::requestStop()
{
    // Only an atomic store, which is what lets a signal handler call it; each loop checks the flag
    // itself.
    gStopAsked.store(true);
}

void HttpServer::submit(Job job)
{
    {
        std::lock_guard lock(mJobMutex);
        mJobs.push_back(std::move(job));
    }
    // Notifying after the lock is released keeps the woken worker from blocking at once on the
    // mutex.
    mJobReady.notify_one();
}

void HttpServer::workerMain()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mJobMutex);
            // The predicate guards against spurious wakeups and against another worker having
            // taken the job first.
            mJobReady.wait(lock, [this] { return !mJobs.empty(); });
            job = std::move(mJobs.front());
            mJobs.pop_front();
        }
        HttpResponse r;
        try {
            // A std::exception from the handler becomes a 500 whose body carries its message.
            r = mHandler(job.request);
        } catch (const std::exception &e) {
            r = HttpResponse(500, std::string("error: ") + e.what() + "\n", "text/plain");
        }
        job.loop->post(job.conn, std::move(r));
    }
}

} // namespace kxs
