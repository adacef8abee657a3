/*
 * Builds and reads the parts of HTTP messages: it looks up request headers, splits the query
 * string into a multimap of percent-decoded pairs, and moves responses while keeping single
 * ownership of an open body file. It also turns a response's body parts into one string and writes
 * the status line and headers, adding Date, Content-Length and Connection. The Date header's text
 * and the reason phrases come from the tables and functions at the end.
 */
#include "HttpMessage.h"

#include "util/Utf8.h"

#include <unistd.h>

#include <cstdio>

namespace kxs {

namespace {

const char *const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

} // namespace

// A linear scan that compares names exactly, so callers pass the lower-case form the headers are
// stored in; when a name repeats, the first value wins.
const std::string *HttpRequest::header(std::string_view lowerName) const
{
    for (const auto &[name, value] : headers) {
        if (name == lowerName) return &value;
    }
    return nullptr;
}

Query HttpRequest::params() const
{
    Query q;
    size_t pos = 0;
    // Using `<=` lets a final empty piece be visited: "a=1&&b" yields "a=1", "" (skipped) and "b",
    // which gets an empty value. The loop ends once pos passes the size.
    while (pos <= query.size()) {
        size_t end = query.find('&', pos);
        if (end == std::string::npos) end = query.size();
        const std::string_view pair = std::string_view(query).substr(pos, end - pos);
        if (!pair.empty()) {
            const size_t eq = pair.find('=');
            // With no '=', substr(0, npos) makes the whole pair the name.
            q.emplace(MUtil::PercentDecode(pair.substr(0, eq), true),
                      eq == std::string_view::npos
                          ? std::string()
                          : MUtil::PercentDecode(pair.substr(eq + 1), true));
        }
        pos = end + 1;
    }
    return q;
}

HttpResponse::HttpResponse(int status_, std::string body_, std::string_view type)
    : status(status_), body(std::move(body_))
{
    headers.emplace_back("Content-Type", std::string(type));
}

HttpResponse::HttpResponse(HttpResponse &&o) noexcept
{
    *this = std::move(o);
}

// The self-move guard keeps the descriptor from being closed under itself. The descriptor this
// object already holds is closed before the other's is taken, and the other's is set to -1 so only
// one destructor closes it. The move constructor relies on fileFd starting at -1.
HttpResponse &HttpResponse::operator=(HttpResponse &&o) noexcept
{
    if (this == &o) return *this;
    if (fileFd >= 0) ::close(fileFd);
    status = o.status;
    headers = std::move(o.headers);
    body = std::move(o.body);
    owner = std::move(o.owner);
    // The view stays valid because `owner`, which keeps its bytes alive, moves along with it.
    shared = o.shared;
    o.shared = {};
    tail = std::move(o.tail);
    fileFd = o.fileFd;
    fileOffset = o.fileOffset;
    fileLength = o.fileLength;
    cutAfter = o.cutAfter;
    close = o.close;
    exitAfter = o.exitAfter;
    headOnly = o.headOnly;
    o.fileFd = -1;
    return *this;
}

HttpResponse::~HttpResponse()
{
    if (fileFd >= 0) ::close(fileFd);
}

// The shared bytes are copied before `owner` is reset, because the reset may free what the view
// points at. bodyLength() is the same before and after.
void HttpResponse::flatten()
{
    body.append(shared);
    body += tail;
    owner.reset();
    shared = {};
    tail.clear();
}

// Replaces the first header whose name matches exactly (case counts), otherwise appends one.
void HttpResponse::setHeader(std::string name, std::string value)
{
    for (auto &h : headers) {
        if (h.first == name) {
            h.second = std::move(value);
            return;
        }
    }
    headers.emplace_back(std::move(name), std::move(value));
}

std::string HttpResponse::head(bool keepAlive) const
{
    std::string h;
    h.reserve(256);
    h += "HTTP/1.1 ";
    h += std::to_string(status);
    h += ' ';
    h += reasonPhrase(status);
    h += "\r\n";
    // Caches in front of the server reckon the age of what they keep from it.
    h += "Date: ";
    h += httpDate(std::time(nullptr));
    h += "\r\n";
    for (const auto &[name, value] : headers) {
        h += name;
        h += ": ";
        h += value;
        h += "\r\n";
    }
    // A 304 has no body and keeps the length of the entity it stands for unsaid.
    if (status != 304) {
        h += "Content-Length: ";
        // bodyLength() counts the file length or all three string parts, so a HEAD answer still
        // announces the full body length.
        h += std::to_string(bodyLength());
        h += "\r\n";
    }
    h += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    return h;
}

std::string httpDate(std::time_t t)
{
    std::tm tm{};
    // gmtime_r gives UTC without shared static state; tm_wday (0–6) and tm_mon (0–11) index the
    // day and month tables directly.
    gmtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday],
                  tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
    return buf;
}

const char *reasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 411:
        return "Length Required";
    case 413:
        return "Content Too Large";
    case 414:
        return "URI Too Long";
    case 416:
        return "Range Not Satisfiable";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    // Codes not listed still get a non-empty phrase so the status line stays well formed.
    default:
        return "Status";
    }
}

} // namespace kxs
