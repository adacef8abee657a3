#include "control/link/CurlMulti.h"

#include <QEventLoop>
#include <QSocketNotifier>

#include <mutex>

namespace kx::link {

struct CurlMulti::Waiter
{
    QEventLoop loop;
    bool woken = false;
};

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
}

CurlMulti::~CurlMulti()
{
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
        Waiter w;
        mWaiters.push_back(&w);
        w.loop.exec(QEventLoop::ExcludeUserInputEvents);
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
            n = new QSocketNotifier(s, type);
            connect(n, &QSocketNotifier::activated, this, [this, s, flag] { action(s, flag); });
        }
    };
    make(w.read, QSocketNotifier::Read, CURL_CSELECT_IN);
    make(w.write, QSocketNotifier::Write, CURL_CSELECT_OUT);
    w.read->setEnabled(what == CURL_POLL_IN || what == CURL_POLL_INOUT);
    w.write->setEnabled(what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
}

void CurlMulti::unwatch(curl_socket_t s)
{
    const auto it = mWatches.find(s);
    if (it == mWatches.end()) return;
    // Called from inside curl, maybe from the notifier's own signal: disable now, delete later
    // (a new socket may get the same number at once).
    for (QSocketNotifier *n : {it->second.read, it->second.write}) {
        n->setEnabled(false);
        n->disconnect(this);
        n->deleteLater();
    }
    mWatches.erase(it);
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
