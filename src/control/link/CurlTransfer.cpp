#include "control/link/CurlTransfer.h"

#include <QtGlobal>

namespace kx::link {

CurlTransfer::CurlTransfer(const QUrl &url, const Limits &limits)
    : mUrl(url.toEncoded()), mLimits(limits)
{
    mEasy = curl_easy_init();
    const long timeout = qMax(1, mLimits.timeoutSeconds);
    curl_easy_setopt(mEasy, CURLOPT_URL, mUrl.constData());
    curl_easy_setopt(mEasy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(mEasy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(mEasy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(mEasy, CURLOPT_ERRORBUFFER, mErrorBuffer);
    // Every encoding this libcurl can undo. A cut command answer is told by its XML, which
    // then does not end.
    curl_easy_setopt(mEasy, CURLOPT_ACCEPT_ENCODING, "");
    // Given up when less than 1 KB arrives within the time-out, however it trickles in.
    curl_easy_setopt(mEasy, CURLOPT_LOW_SPEED_TIME, timeout);
    curl_easy_setopt(mEasy, CURLOPT_LOW_SPEED_LIMIT, (1024L + timeout - 1) / timeout);
    curl_easy_setopt(mEasy, CURLOPT_CONNECTTIMEOUT, timeout);
    curl_easy_setopt(mEasy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(mLimits.maxBodyBytes));
    curl_easy_setopt(mEasy, CURLOPT_WRITEFUNCTION, &CurlTransfer::onWrite);
    curl_easy_setopt(mEasy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(mEasy, CURLOPT_HEADERFUNCTION, &CurlTransfer::onHeader);
    curl_easy_setopt(mEasy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(mEasy, CURLOPT_PRIVATE, this);
    curl_easy_setopt(mEasy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(mEasy, CURLOPT_MAXREDIRS, 5L);
    mHeaders = curl_slist_append(mHeaders, "Accept: */*");
    // Request documents are small: no wait for a "100 Continue" before sending one.
    mHeaders = curl_slist_append(mHeaders, "Expect:");
    curl_easy_setopt(mEasy, CURLOPT_HTTPHEADER, mHeaders);
}

CurlTransfer::~CurlTransfer()
{
    curl_easy_cleanup(mEasy);
    curl_slist_free_all(mHeaders);
}

void CurlTransfer::setPost(const QByteArray &body, const QByteArray &contentType)
{
    mPostBody = body;
    mHeaders = curl_slist_append(mHeaders, ("Content-Type: " + contentType).constData());
    curl_easy_setopt(mEasy, CURLOPT_HTTPHEADER, mHeaders);
    curl_easy_setopt(mEasy, CURLOPT_POSTFIELDS, mPostBody.constData());
    curl_easy_setopt(mEasy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(mPostBody.size()));
    // A command is sent once, where it was addressed.
    curl_easy_setopt(mEasy, CURLOPT_FOLLOWLOCATION, 0L);
}

void CurlTransfer::setSink(Sink sink)
{
    mSink = std::move(sink);
    // curl does not say whether its decoder reached the end of a compressed body, so a body cut
    // short with a matching length would pass for whole and replace a good file. Files are
    // pictures and archives, packed already: they are asked for as stored, which length and
    // chunks check exactly. "identity" is named, since a request without Accept-Encoding takes
    // any encoding.
    curl_easy_setopt(mEasy, CURLOPT_ACCEPT_ENCODING, nullptr);
    curl_easy_setopt(mEasy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    mHeaders = curl_slist_append(mHeaders, "Accept-Encoding: identity");
    curl_easy_setopt(mEasy, CURLOPT_HTTPHEADER, mHeaders);
}

QByteArray CurlTransfer::encodingNotAsked() const
{
    curl_header *h = nullptr;
    if (curl_easy_header(mEasy, "Content-Encoding", 0, CURLH_HEADER, -1, &h) != CURLHE_OK)
        return {};
    const QByteArray value = QByteArray(h->value).trimmed();
    return value.isEmpty() || value.compare("identity", Qt::CaseInsensitive) == 0 ? QByteArray()
                                                                                  : value;
}

size_t CurlTransfer::onWrite(char *data, size_t size, size_t n, void *self)
{
    auto *t = static_cast<CurlTransfer *>(self);
    const size_t bytes = size * n;
    // Whether held or streamed, a body beyond the cap is refused: an endless answer ends here.
    t->mReceived += qint64(bytes);
    if (t->mReceived > t->mLimits.maxBodyBytes) {
        t->mTooLarge = true;
        return 0;
    }
    if (t->mSink) {
        long status = 0;
        curl_easy_getinfo(t->mEasy, CURLINFO_RESPONSE_CODE, &status);
        if (status != 200) return bytes; // not the file: read and dropped
        if (!t->mEncodingChecked) {
            t->mEncodingChecked = true;
            t->mRefusedEncoding = t->encodingNotAsked();
        }
        if (!t->mRefusedEncoding.isEmpty()) return 0;
        if (!t->mSink(data, qsizetype(bytes))) {
            t->mResult.sinkFailed = true;
            return 0;
        }
        return bytes;
    }
    t->mResult.body.append(data, qsizetype(bytes));
    return bytes;
}

size_t CurlTransfer::onHeader(char *data, size_t size, size_t n, void *self)
{
    auto *t = static_cast<CurlTransfer *>(self);
    const QByteArrayView line(data, qsizetype(size * n));
    // A redirect or an interim answer is followed by another header.
    if (line.startsWith("HTTP/")) t->mHeadEnded = false;
    if (line == "\r\n" || line == "\n") t->mHeadEnded = true;
    return size * n;
}

bool CurlTransfer::bodyWasFramed() const
{
    curl_off_t length = -1;
    curl_easy_getinfo(mEasy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0) return true; // curl checks that the announced length arrived
    long version = 0;
    curl_easy_getinfo(mEasy, CURLINFO_HTTP_VERSION, &version);
    if (version >= CURL_HTTP_VERSION_2_0) return true; // streams end explicitly
    curl_header *h = nullptr;
    if (curl_easy_header(mEasy, "Transfer-Encoding", 0, CURLH_HEADER, -1, &h) == CURLHE_OK)
        return QByteArray(h->value).toLower().contains("chunked");
    return false;
}

void CurlTransfer::finish(CURLcode code)
{
    long status = 0;
    curl_easy_getinfo(mEasy, CURLINFO_RESPONSE_CODE, &status);
    mResult.status = int(status);
    // Also an empty body: it must not stand for the file.
    if (mSink && status == 200 && !mEncodingChecked) mRefusedEncoding = encodingNotAsked();
    if (!mRefusedEncoding.isEmpty()) {
        mResult.error = ErrEncodingNotAsked;
        mResult.errorString = QStringLiteral("file sent compressed (%1) though asked for as stored")
                                  .arg(QString::fromLatin1(mRefusedEncoding));
        return;
    }
    if (code == CURLE_OK) {
        mResult.complete = bodyWasFramed();
        return;
    }
    if (mTooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        mResult.error = ErrTooLarge;
        mResult.errorString =
            QStringLiteral("answer larger than %1 MB").arg(mLimits.maxBodyBytes / (1024 * 1024));
        return;
    }
    // curl refuses a header line beyond its buffer as if memory had run out: say what it was.
    bool headerRefused = code == CURLE_OUT_OF_MEMORY && !mHeadEnded;
#if LIBCURL_VERSION_NUM >= 0x080600
    headerRefused = headerRefused || (code == CURLE_TOO_LARGE && !mHeadEnded);
#endif
    if (headerRefused) {
        mResult.error = ErrHeaderTooLarge;
        mResult.errorString =
            QStringLiteral("answer header too large (over %1 KB)").arg(CURL_MAX_HTTP_HEADER / 1024);
        return;
    }
    mResult.error = int(code);
    mResult.errorString =
        QString::fromUtf8(mErrorBuffer[0] ? mErrorBuffer : curl_easy_strerror(code));
}

} // namespace kx::link
