// The link's requests on libcurl: one request run to its end while the window still paints (with
// a notice when it keeps the window waiting), requests started side by side on a multi handle,
// and a batch of jobs kept a few at a time in flight.
#pragma once

#include "control/link/CurlMulti.h"
#include "control/link/CurlTransfer.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace MUtil {
class AtomicFile;
}

namespace kx::link {

// What one HTTP exchange gave.
struct Exchange
{
    int error = 0; // 0: no transport failure
    QString errorString;
    int status = 0; // 0: no HTTP answer at all
    QByteArray body;
    bool complete = false;    // announced length reached, or the chunked end seen
    bool interrupted = false; // the application is closing
    bool writeFailed = false;
    QString writeError;
};

// Told `true` once a request has run for `afterMs`, and `false` when that request ended.
struct WaitNotice
{
    int afterMs = 300;
    std::function<void(bool waiting)> tell; // none: nothing is told
};

class LinkTransport
{
public:
    using Then = std::function<void(Exchange &)>;

    // `limits` is read at every request: the owner's settings may change between requests.
    explicit LinkTransport(std::function<CurlTransfer::Limits()> limits);

    // Starts one request on `m`; `then` runs once it has ended. With `postBody` it is a POST of
    // that text/xml document. When `sink` is given, a 200 answer's body is streamed into it
    // instead of being kept, and its temporary is made with the body's first bytes: an answer
    // without the file touches no disk. The handle serves to cancel it.
    CURL *send(CurlMulti &m, const QUrl &url, const QByteArray *postBody, MUtil::AtomicFile *sink,
               Then then) const;

    // Runs one request to its end in a local event loop that lets the window paint but keeps the
    // user from starting a second action. Connections are kept between calls.
    Exchange perform(const QUrl &url, const QByteArray *postBody, MUtil::AtomicFile *sink,
                     const WaitNotice &notice = {});

    // What a request gives when the application is closing.
    static Exchange interrupted();

    // Bytes of answers received so far, bodies as they arrive: for a progress display.
    qint64 received() const { return *mReceived; }

private:
    std::function<CurlTransfer::Limits()> mLimits;
    std::shared_ptr<qint64> mReceived = std::make_shared<qint64>(0);
    CurlMulti mMulti;
};

// Runs `count` jobs with at most `inFlight` of them unfinished at once, on connections of their
// own (at most `inFlight` to a host).
class ParallelRun
{
public:
    using Finish = std::function<void(bool ok)>;
    // Starts job `i` on multi(); it calls `finish` once, from the event loop, when it ended, and
    // never after run() returned. A job that ends outside curl (on a worker thread) wakes
    // multi() after calling it.
    using Start = std::function<void(int i, Finish finish)>;

    explicit ParallelRun(int inFlight);
    CurlMulti &multi() { return mMulti; }

    // Returns when every job ended; `done(i, ok)` runs as job i ends, in any order. When the
    // application is closing, every job that did not end is told failed and nothing more runs.
    void run(int count, const Start &start, const std::function<void(int, bool)> &done);

private:
    int mInFlight;
    CurlMulti mMulti;
};

} // namespace kx::link
