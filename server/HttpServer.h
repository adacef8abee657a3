// An event-driven HTTP/1.1 server: a few event loops read and write every connection without
// blocking, so idle or slow clients cost a little memory and never a thread; whole requests go
// to a small pool of workers, or are answered on the loop when that needs no waiting (files).
#pragma once

#include "HttpMessage.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kxs {

struct HttpLimits
{
    size_t maxBody = 1 << 20; // a longer request body is refused with 413 unread
    // Request bodies and answers held at once, over all connections: past it a request with a
    // body is refused with 503 unread, and so is a command or page while answers fill it.
    size_t heldBudget = 256 << 20;
    size_t maxHead = 16 * 1024;    // request line and headers
    int headerTimeoutMs = 10000;   // from a request's first byte to the end of its headers
    int idleTimeoutMs = 10000;     // a kept-alive connection between requests
    int bodyTimeoutMs = 30000;     // from the end of the headers to the end of the body
    int writeTimeoutMs = 60000;    // an answer that makes no progress
    int loops = 2;                 // event-loop threads
    int workers = 16;              // threads for commands and pages
    size_t maxConnections = 20000; // open at once in the process; further ones are closed at once
};

class HttpServer
{
public:
    using Handler = std::function<HttpResponse(HttpRequest &)>;
    // Called on an event loop: the answer when it needs no waiting, nullopt to pass the
    // request to a worker.
    using FastHandler = std::function<std::optional<HttpResponse>(HttpRequest &)>;

    HttpServer(const HttpLimits &limits, Handler handler, FastHandler fast);
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // Binds and listens; `port` 0 picks a free one. False with `error` when it cannot.
    bool listen(const std::string &host, int port, std::string &error);
    int port() const { return mPort; }
    // Serves until a stop is asked for and the answers in progress are written.
    void run();
    // How many connections each event loop has served so far.
    std::vector<size_t> connectionsPerLoop() const;
    // Safe in a signal handler: stop accepting, finish what is in progress, then return from run.
    static void requestStop();

private:
    class Loop;
    struct Job
    {
        Loop *loop;
        unsigned long long conn;
        HttpRequest request;
    };
    void submit(Job job);
    void workerMain();

    HttpLimits mLimits;
    Handler mHandler;
    FastHandler mFast;
    int mListenFd = -1;
    int mPort = 0;
    std::vector<std::unique_ptr<Loop>> mLoops;
    std::vector<std::thread> mThreads;
    std::atomic<size_t> mOpenConns{0};
    std::atomic<size_t> mNextLoop{0}; // the loop the next accepted connection goes to
    // Announced lengths of the request bodies held, and the bytes of the answers being sent that
    // are their own (a shared list is held once, whatever the number of its readers).
    std::atomic<size_t> mHeldBytes{0};

    std::mutex mJobMutex;
    std::condition_variable mJobReady;
    std::deque<Job> mJobs;
};

} // namespace kxs
