#include "control/link/CurlMulti.h"

#include <QEventLoop>
#include <QSocketNotifier>

#include <algorithm>
#include <mutex>

namespace kx::link {

namespace {

// The multi handles of this thread, and the innermost stoppable work running on it.
thread_local std::vector<CurlMulti *> tMultis;
thread_local CurlMulti::Stoppable *tStoppable = nullptr;

} // namespace

CurlMulti::Stoppable::Stoppable() : mOuter(tStoppable)
{
    tStoppable = this;
}

CurlMulti::Stoppable::~Stoppable()
{
    tStoppable = mOuter;
}

struct CurlMulti::Waiter
{
    QEventLoop loop;
    bool woken = false;
};

void CurlMulti::Stoppable::stop()
{
    mStopped = true;
    // Not woken: each wait takes it for the application closing.
    for (CurlMulti *m : tMultis)
        for (Waiter *w : m->mWaiters)
            w->loop.exit(0);
}

CurlMulti::CurlMulti(QObject *parent) : QObject(parent)
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    mMulti = curl_multi_init();
    curl_multi_setopt(mMulti, CURLMOPT_SOCKETFUNCTION, &CurlMulti::onSocket);
    curl_multi_setopt(mMulti, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(mMulti, CURLMOPT_TIMERFUNCTION, &CurlMulti::onTimer);
    curl_multi_setopt(mMulti, CURLMOPT_TIMERDATA, this);
    mTimer.setSingleShot(true);
    mTimer.setTimerType(Qt::PreciseTimer);
    connect(&mTimer, &QTimer::timeout, this, [this] { action(CURL_SOCKET_TIMEOUT, 0); });
    tMultis.push_back(this);
}

CurlMulti::~CurlMulti()
{
    std::erase(tMultis, this);
    for (auto &[easy, done] : mDone)
        curl_multi_remove_handle(mMulti, easy);
    mDone.clear();
    curl_multi_cleanup(mMulti);
    for (auto &[s, w] : mWatches) {
        delete w.read;
        delete w.write;
    }
}

void CurlMulti::setMaxHostConnections(int n)
{
    curl_multi_setopt(mMulti, CURLMOPT_MAX_HOST_CONNECTIONS, long(n));
}

void CurlMulti::add(CURL *easy, Done done)
{
    mDone[easy] = std::move(done);
    curl_multi_add_handle(mMulti, easy);
}

void CurlMulti::cancel(CURL *easy)
{
    const auto it = mDone.find(easy);
    if (it == mDone.end()) return;
    curl_multi_remove_handle(mMulti, easy);
    mDone.erase(it); // may free the transfer: curl is done with it now
}

bool CurlMulti::wait(const std::function<bool()> &finished)
{
    while (!finished()) {
        if (tStoppable && tStoppable->stopped()) return finished();
        Waiter w;
        mWaiters.push_back(&w);
        w.loop.exec(tStoppable ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
        std::erase(mWaiters, &w);
        // Only the application quitting ends our loop without our waking it.
        if (!w.woken) return finished();
    }
    return true;
}

int CurlMulti::onSocket(CURL *, curl_socket_t s, int what, void *self, void *)
{
    auto *m = static_cast<CurlMulti *>(self);
    if (what == CURL_POLL_REMOVE)
        m->unwatch(s);
    else
        m->watch(s, what);
    return 0;
}

int CurlMulti::onTimer(CURLM *, long timeoutMs, void *self)
{
    auto *m = static_cast<CurlMulti *>(self);
    if (timeoutMs < 0)
        m->mTimer.stop();
    else
        m->mTimer.start(int(timeoutMs));
    return 0;
}

void CurlMulti::watch(curl_socket_t s, int what)
{
    Watch &w = mWatches[s];
    auto make = [&](QSocketNotifier *&n, QSocketNotifier::Type type, int flag) {
        if (!n) {
            n = new QSocketNotifier(s, type, this);
            connect(n, &QSocketNotifier::activated, this, [this, s, flag] { action(s, flag); });
        }
    };
    make(w.read, QSocketNotifier::Read, CURL_CSELECT_IN);
    make(w.write, QSocketNotifier::Write, CURL_CSELECT_OUT);
    const bool in = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
    const bool out = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
    // Each change registers with the event dispatcher: only real ones are made.
    if (w.read->isEnabled() != in) w.read->setEnabled(in);
    if (w.write->isEnabled() != out) w.write->setEnabled(out);
}

void CurlMulti::unwatch(curl_socket_t s)
{
    const auto it = mWatches.find(s);
    if (it == mWatches.end()) return;
    // Only disabled: curl removes a socket before it closes it, so no enabled notifier ever
    // watches a closed number, and a new socket on the same number takes these again.
    for (QSocketNotifier *n : {it->second.read, it->second.write})
        if (n->isEnabled()) n->setEnabled(false);
}

void CurlMulti::action(curl_socket_t s, int flags)
{
    int running = 0;
    curl_multi_socket_action(mMulti, s, flags, &running);
    collect();
}

void CurlMulti::collect()
{
    // Every ended transfer is taken out first: the callbacks may run events and start others.
    std::vector<std::pair<Done, CURLcode>> ended;
    int left = 0;
    while (CURLMsg *msg = curl_multi_info_read(mMulti, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        CURL *easy = msg->easy_handle;
        const CURLcode code = msg->data.result;
        curl_multi_remove_handle(mMulti, easy);
        const auto it = mDone.find(easy);
        if (it == mDone.end()) continue;
        ended.emplace_back(std::move(it->second), code);
        mDone.erase(it);
    }
    if (ended.empty()) return;
    for (auto &[done, code] : ended)
        done(code);
    wake();
}

void CurlMulti::wake()
{
    for (Waiter *w : mWaiters) {
        w->woken = true;
        w->loop.exit(0);
    }
}

} // namespace kx::link
