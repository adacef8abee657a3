/*
 * Runs the link's requests on libcurl multi handles. send pairs each transfer with its Exchange in
 * one shared Pending that the completion callback keeps alive. perform drives a single send on the
 * transport's own multi handle until it ends, with an optional wait notice. ParallelRun keeps a
 * window of jobs started and refills it as each ends. Received bytes are counted through a shared
 * counter captured by the callbacks.
 */
#include "control/link/LinkTransport.h"

#include "util/AtomicFile.h"

#include <QTimer>

#include <memory>
#include <vector>

namespace kx::link {

LinkTransport::LinkTransport(std::function<CurlTransfer::Limits()> limits)
    : mLimits(std::move(limits))
{
}

CURL *LinkTransport::send(CurlMulti &m, const QUrl &url, const QByteArray *postBody,
                          MUtil::AtomicFile *sink, Then then) const
{
    struct Pending
    {
        CurlTransfer transfer;
        Exchange ex;
    };
    // The completion callback owns Pending; the sink callback points at its Exchange, which lives
    // as long as the transfer it belongs to.
    auto p = std::shared_ptr<Pending>(new Pending{CurlTransfer(url, mLimits()), {}});
    if (postBody) p->transfer.setPost(*postBody, QByteArrayLiteral("text/xml"));
    if (sink) {
        p->transfer.setSink(
            [ex = &p->ex, sink, counted = mReceived](const char *data, qsizetype size) {
                *counted += size;
                // A failed open or write is recorded in the Exchange, and returning false stops
                // the transfer.
                if ((sink->isOpen() || sink->open()) && sink->write(QByteArrayView(data, size)))
                    return true;
                ex->writeFailed = true;
                ex->writeError = sink->errorString();
                return false;
            });
    }
    CURL *handle = p->transfer.handle();
    m.add(handle, [p, then = std::move(then), counted = mReceived](CURLcode code) {
        p->transfer.finish(code);
        CurlTransfer::Result r = p->transfer.takeResult();
        *counted += r.body.size();
        p->ex.status = r.status;
        p->ex.error = r.error;
        p->ex.errorString = r.errorString;
        p->ex.body = std::move(r.body);
        p->ex.complete = r.complete;
        then(p->ex);
    });
    return handle;
}

Exchange LinkTransport::perform(const QUrl &url, const QByteArray *postBody,
                                MUtil::AtomicFile *sink, const WaitNotice &notice)
{
    Exchange result;
    bool ended = false;
    // The callback writes into this function's locals; if the wait ends early the handle is
    // cancelled before returning.
    CURL *handle = send(mMulti, url, postBody, sink, [&](Exchange &ex) {
        result = std::move(ex);
        ended = true;
    });
    QTimer timer;
    bool told = false;
    if (notice.tell) {
        timer.setSingleShot(true);
        // The notice is told true at most once, and false only after true was told.
        QObject::connect(&timer, &QTimer::timeout, [&] {
            told = true;
            notice.tell(true);
        });
        timer.start(qMax(0, notice.afterMs));
    }
    // A false wait means the application is closing: the request is cancelled and reported
    // interrupted.
    const bool whole = mMulti.wait([&] { return ended; });
    timer.stop();
    if (told) notice.tell(false);
    if (!whole) {
        mMulti.cancel(handle);
        return interrupted();
    }
    return result;
}

Exchange LinkTransport::interrupted()
{
    Exchange ex;
    ex.interrupted = true;
    ex.error = CurlTransfer::ErrInterrupted;
    ex.errorString = QStringLiteral("interrupted: the application is closing");
    return ex;
}

ParallelRun::ParallelRun(int inFlight) : mInFlight(qMax(1, inFlight))
{
    mMulti.setMaxHostConnections(mInFlight);
}

void ParallelRun::run(int count, const Start &start, const std::function<void(int, bool)> &done)
{
    // ended marks each job that has finished, so a second finish for the same job is ignored.
    std::vector<char> ended(size_t(qMax(0, count)), 0);
    int next = 0;
    int active = 0;
    bool closing = false;
    std::function<void()> startMore = [&] {
        while (!closing && active < mInFlight && next < count) {
            const int i = next++;
            ++active;
            // Each finish frees a slot and starts the next jobs at once through startMore, so up
            // to inFlight jobs stay running.
            start(i, [&, i](bool ok) {
                if (closing || ended[size_t(i)]) return;
                ended[size_t(i)] = 1;
                --active;
                done(i, ok);
                startMore();
            });
        }
    };
    startMore();
    if (mMulti.wait([&] { return active == 0 && next >= count; })) return;
    // The application is closing: what did not end has failed.
    closing = true;
    for (int i = 0; i < count; ++i) {
        if (!ended[size_t(i)]) done(i, false);
    }
}

} // namespace kx::link
