// One event loop of the HTTP server: it owns its connections and walks each through reading the
// request, handing it to a handler, and writing the answer, without ever blocking.
#pragma once

#include "HttpServer.h"
#include "RequestReader.h"

#include <chrono>
#include <cstdint>
#include <unordered_map>

namespace kxs {

using Clock = std::chrono::steady_clock;

// Set by HttpServer::requestStop (from a signal handler); every loop winds down when it sees it.
extern std::atomic<bool> gStopAsked;

class HttpServer::Loop
{
public:
    Loop(HttpServer &server, int listenFd);
    ~Loop();
    void run();
    // From a worker: the answer for connection `id`.
    void post(unsigned long long id, HttpResponse response);
    // From another loop: a connection it accepted, for this loop to serve.
    void hand(int fd);
    size_t taken() const { return mTaken.load(); }

private:
    enum class State { Idle, Head, Body, Busy, Write, Drain };
    struct Conn
    {
        Conn(size_t maxHead, size_t maxBody) : reader(maxHead, maxBody) {}
        int fd = -1;
        unsigned long long id = 0;
        State state = State::Idle;
        bool dead = false;
        std::string in; // bytes read and not yet taken by the reader
        RequestReader reader;
        size_t bodyHeld = 0;   // the body's share of the budget for what is held
        size_t answerHeld = 0; // the answer's share of it, until it is written
        HttpRequest request;
        bool keepAlive = true;
        bool head = false; // the request being answered is a HEAD
        HttpResponse response;
        std::string out;
        size_t outPos = 0;
        // A large string body is sent from the answer itself: its owned head, the shared part
        // and its tail, cut to the length to send.
        std::string_view parts[3];
        size_t part = 0;
        size_t partPos = 0;
        long long fileLeft = 0;
        bool hardClose = false;
        uint32_t events = 0;
        bool registered = false;
        Clock::time_point deadline;
    };

    void acceptAll();
    void adopt(int fd);
    void onEvent(Conn &c, uint32_t events);
    void readInput(Conn &c);
    void advance(Conn &c);
    bool headerDone(Conn &c);
    void dispatch(Conn &c);
    void answer(Conn &c, HttpResponse response);
    void releaseBody(Conn &c);
    void releaseAnswer(Conn &c);
    void refuse(Conn &c, int status);
    void writeOut(Conn &c);
    bool sendSome(Conn &c, const char *data, size_t size, size_t &pos, int flags);
    void finish(Conn &c);
    void close(Conn &c);
    void setEvents(Conn &c, uint32_t events);
    void sweep();
    void wake();
    bool stopStep();
    Clock::time_point after(int ms) const { return Clock::now() + std::chrono::milliseconds(ms); }

    HttpServer &mServer;
    const HttpLimits &mLimits;
    int mListenFd;
    int mEpoll = -1;
    int mWakeFd = -1;
    bool mListening = false;
    Clock::time_point mAcceptResume; // while out of descriptors: when to try accepting again
    bool mStopping = false;
    unsigned long long mNextId = 2;
    std::unordered_map<unsigned long long, std::unique_ptr<Conn>> mConns;
    std::vector<unsigned long long> mDead;

    std::mutex mPostMutex;
    std::vector<std::pair<unsigned long long, HttpResponse>> mPosted;
    std::vector<int> mHanded;      // accepted by another loop, not yet served here
    std::atomic<size_t> mTaken{0}; // connections this loop has served
};

} // namespace kxs
