// One HTTP request on libcurl, set up the link's way: "http" and "https" only, proxies from the
// usual environment variables, TLS verified against the system's certificates, given up when
// less than 1 KB arrives during the time-out. A command answer is held in memory (asked for
// compressed), a file's body goes to a sink as it arrives (asked for as stored); either fails
// beyond a cap.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <curl/curl.h>

#include <functional>

namespace kx::link {

class CurlTransfer
{
public:
    struct Limits
    {
        int timeoutSeconds = 60;       // less than 1 KB in this time gives the request up
        qint64 maxBodyBytes = 1 << 30; // a longer body fails the request
    };
    // Takes the body of a 200 answer as it arrives; false stops the transfer (a write failed).
    using Sink = std::function<bool(const char *data, qsizetype size)>;

    struct Result
    {
        int status = 0;          // 0: no HTTP answer
        int error = 0;           // 0: none; curl's number, or one of the link's own
        QString errorString;     // and its description
        QByteArray body;         // unless it went to the sink
        bool complete = false;   // announced length reached, or the chunked end seen
        bool sinkFailed = false; // the sink refused a piece
    };

    // Error numbers of the link's own (curl's stay below 1000).
    enum {
        ErrTooLarge = 1008,
        ErrInterrupted = 1009,
        ErrLengthUnknown = 1010,
        ErrHeaderTooLarge = 1012,
        ErrEncodingNotAsked = 1013,
    };

    CurlTransfer(const QUrl &url, const Limits &limits);
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer &) = delete;
    CurlTransfer &operator=(const CurlTransfer &) = delete;
    CurlTransfer(CurlTransfer &&) = delete;

    void setPost(const QByteArray &body, const QByteArray &contentType);
    // The body of a 200 answer goes to `sink`, exactly as the server stores it: no compression
    // is asked for, and an answer that comes compressed anyway fails (ErrEncodingNotAsked).
    void setSink(Sink sink);
    CURL *handle() const { return mEasy; }

    // Reads the outcome once curl reported `code` for the transfer.
    void finish(CURLcode code);
    const Result &result() const { return mResult; }
    Result takeResult() { return std::move(mResult); }

private:
    static size_t onWrite(char *data, size_t size, size_t n, void *self);
    static size_t onHeader(char *data, size_t size, size_t n, void *self);
    bool bodyWasFramed() const;
    // The Content-Encoding of a 200 answer to be streamed when it is not "identity", else "".
    QByteArray encodingNotAsked() const;

    CURL *mEasy = nullptr;
    curl_slist *mHeaders = nullptr;
    QByteArray mUrl;
    QByteArray mPostBody;
    Limits mLimits;
    Sink mSink;
    Result mResult;
    qint64 mReceived = 0;
    bool mTooLarge = false;
    bool mEncodingChecked = false;
    QByteArray mRefusedEncoding; // the sink's answer came in this encoding
    bool mHeadEnded = false;     // the blank line after the last answer's header was seen
    char mErrorBuffer[CURL_ERROR_SIZE] = {};
};

} // namespace kx::link
