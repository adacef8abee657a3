// A small HTTP/1.1 client for plain "http" addresses: one kept-alive connection, driven in the
// calling thread by a local event loop that lets the window paint but keeps user input out.
// It saves the thread hand-offs of the general network stack, which dominate when a catalogue
// is fetched file by file.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QTcpSocket;

namespace kx {

class HttpClient
{
public:
    struct Result
    {
        int status = 0;          // 0: no HTTP answer
        int errorCode = 0;       // transport failure number, 0 when none
        QString errorString;     // and its description
        QByteArray body;         // the body, unless it went to the sink
        QByteArray location;     // the Location header of a redirection
        bool incomplete = false; // the connection ended before the announced end of the body
        bool sinkFailed = false; // the sink refused a chunk
    };
    // Receives the body chunk by chunk, with the answer's status; false stops the transfer.
    using Sink = std::function<bool(int status, const char *data, qsizetype size)>;

    HttpClient();
    ~HttpClient();

    // `method` "GET" or "POST". `timeoutMs`: time without progress before giving up.
    Result request(const QUrl &url, const QByteArray &method, const QByteArray &body,
                   const QByteArray &contentType, int timeoutMs, const Sink &sink = {});

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace kx
