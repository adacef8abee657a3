// libcurl's multi interface driven by the event loop of the calling thread: curl's sockets are
// watched by socket notifiers and its timer by a QTimer, so transfers move on while a local event
// loop lets the window paint. Connections are kept by the multi handle and reused.
#pragma once

#include <QObject>
#include <QTimer>

#include <curl/curl.h>

#include <atomic>
#include <functional>
#include <map>
#include <vector>

class QSocketNotifier;

namespace kx::link {

class CurlMulti : public QObject
{
public:
    // Called once a transfer has ended, from the event loop (never inside a curl call).
    using Done = std::function<void(CURLcode)>;

    explicit CurlMulti(QObject *parent = nullptr);
    ~CurlMulti() override;

    // Connections kept open to one host at most (0: no limit).
    void setMaxHostConnections(int n);
    // Starts `easy`; the caller keeps it alive until `done` ran or it was cancelled.
    void add(CURL *easy, Done done);
    // Takes out a transfer that has not ended; its `done` is not called.
    void cancel(CURL *easy);
    int running() const { return int(mDone.size()); }

    // Runs a local event loop that keeps user input out until `finished()` holds. False when the
    // loop was ended from outside first: the application is quitting.
    bool wait(const std::function<bool()> &finished);
    // Has wait() look at its condition again: for work that ends outside curl.
    void wake();

    // Work the user may stop (download all, the setup folder). While one lives on this thread,
    // user input reaches the windows during every transfer wait of the thread, so a Cancel can
    // be pressed; after stop() every wait of the thread ends as when the application closes:
    // the transfers are given up and their temporaries removed.
    class Stoppable
    {
    public:
        Stoppable();
        ~Stoppable();
        Stoppable(const Stoppable &) = delete;
        Stoppable &operator=(const Stoppable &) = delete;
        void stop();
        // May be asked from any thread (a worker packing an archive).
        bool stopped() const { return mStopped.load(); }

    private:
        std::atomic<bool> mStopped{false};
        Stoppable *mOuter = nullptr;
    };

private:
    // Kept for the socket's number while the multi handle lives: curl drops a socket from its
    // watch between requests on a kept connection and takes it back for the next one, so
    // notifiers made and deleted each time would cost more than the transfers.
    struct Watch
    {
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
    };
    struct Waiter;

    static int onSocket(CURL *easy, curl_socket_t s, int what, void *self, void *);
    static int onTimer(CURLM *multi, long timeoutMs, void *self);
    void watch(curl_socket_t s, int what);
    void unwatch(curl_socket_t s);
    void action(curl_socket_t s, int flags);
    void collect();

    CURLM *mMulti = nullptr;
    QTimer mTimer;
    std::map<curl_socket_t, Watch> mWatches;
    std::map<CURL *, Done> mDone;
    std::vector<Waiter *> mWaiters;
};

} // namespace kx::link
