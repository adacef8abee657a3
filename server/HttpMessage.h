// One HTTP request as the server read it, and the answer a handler gives back.
#pragma once

#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kxs {

using Query = std::multimap<std::string, std::string>;

struct HttpRequest
{
    std::string method;                                       // as sent ("GET", "POST", ...)
    std::string target;                                       // as sent: path and query
    std::string path;                                         // percent-decoded path
    std::string query;                                        // raw text after "?"
    bool http10 = false;                                      // HTTP/1.0 client
    std::vector<std::pair<std::string, std::string>> headers; // names lower case
    std::string body;

    // The value of a header (name in lower case); null when absent.
    const std::string *header(std::string_view lowerName) const;
    // The query's names and values, percent-decoded ("+" is a blank).
    Query params() const;
};

struct HttpResponse
{
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers; // besides Content-Length
    std::string body;
    // Body bytes after `body`, held by `owner` and never changed (a loaded list, which every
    // answer asking for it shares instead of copying), then `tail`.
    std::shared_ptr<const void> owner;
    std::string_view shared;
    std::string tail;
    // A body read from this file instead (the answer owns the descriptor).
    int fileFd = -1;
    long long fileOffset = 0;
    long long fileLength = 0;
    // Body bytes sent before the connection is dropped; -1 = the whole body.
    long long cutAfter = -1;
    bool close = false;     // close the connection after this answer
    bool exitAfter = false; // end the process once this answer is written
    bool headOnly = false;  // HEAD: headers with the body's length, no body

    HttpResponse() = default;
    HttpResponse(int status, std::string body, std::string_view type);
    HttpResponse(HttpResponse &&other) noexcept;
    HttpResponse &operator=(HttpResponse &&other) noexcept;
    HttpResponse(const HttpResponse &) = delete;
    HttpResponse &operator=(const HttpResponse &) = delete;
    ~HttpResponse();

    void setHeader(std::string name, std::string value);
    long long bodyLength() const
    {
        return fileFd >= 0 ? fileLength : (long long)(body.size() + shared.size() + tail.size());
    }
    // The whole string body in `body`, for a change to its bytes.
    void flatten();
    // Status line and headers, with Content-Length and Connection.
    std::string head(bool keepAlive) const;
};

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::string httpDate(std::time_t t);

const char *reasonPhrase(int status);

} // namespace kxs
