#include "RequestReader.h"

#include "util/Utf8.h"

#include <boost/beast/http/error.hpp>

#include <algorithm>
#include <cctype>
#include <climits>

namespace kxs {

namespace {

bool iequals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
    }
    return true;
}

namespace http = boost::beast::http;

// Methods of HTTP itself that no resource here accepts: 405. Any other method is unknown: 501.
bool knownMethod(std::string_view m)
{
    for (const char *k : {"PUT", "DELETE", "CONNECT", "OPTIONS", "TRACE", "PATCH"}) {
        if (m == k) return true;
    }
    return false;
}

// A request line whose version is well formed ("HTTP/" digit "." digit) though not one we speak.
bool otherVersion(std::string_view in)
{
    const size_t lf = in.find('\n');
    if (lf == std::string_view::npos || lf < 10 || in[lf - 1] != '\r') return false;
    const std::string_view v = in.substr(lf - 9, 8);
    return v.compare(0, 5, "HTTP/") == 0 && std::isdigit((unsigned char)v[5]) && v[6] == '.' &&
           std::isdigit((unsigned char)v[7]) && in[lf - 10] == ' ';
}

// The status to answer a request the parser refused with `ec`; `lineDone` when its request line
// had been read in full.
int refusalStatus(const boost::system::error_code &ec, bool lineDone, std::string_view in)
{
    if (ec == http::error::body_limit) return 413;
    if (ec == http::error::header_limit) return lineDone ? 431 : 414;
    if (ec == http::error::bad_version && otherVersion(in)) return 505;
    return 400;
}

// The request line and headers as the handlers see them, from the parsed header; the status to
// answer when it is well formed but cannot be served, 0 when it can.
int takeHeader(const http::request<http::string_body> &m, HttpRequest &req)
{
    req.method = std::string(m.method_string());
    req.target = std::string(m.target());
    req.http10 = m.version() == 10;
    int hosts = 0;
    for (const auto &f : m) {
        std::string name(f.name_string());
        for (char &c : name)
            c = char(std::tolower((unsigned char)c));
        if (name == "host") ++hosts;
        req.headers.emplace_back(std::move(name), std::string(f.value()));
    }
    if (m.version() != 10 && m.version() != 11) return 505;
    if (req.method != "GET" && req.method != "HEAD" && req.method != "POST")
        return knownMethod(req.method) ? 405 : 501;
    // One Host, and HTTP/1.1 must send it: a request that names its server twice, or not at
    // all, may be read differently by a server in front.
    if (hosts > 1 || (hosts == 0 && !req.http10)) return 400;
    // A length is digits alone: a list of lengths ("5, 5"), even of equal ones, may be read
    // otherwise by a server in front.
    if (const std::string *length = req.header("content-length")) {
        if (length->empty() || length->find_first_not_of("0123456789") != std::string::npos)
            return 400;
    }
    if (const std::string *te = req.header("transfer-encoding")) {
        // Request bodies come with their length; nothing we serve takes a stream. A coding
        // other than chunked is not understood at all.
        return hasToken(te, "chunked") ? 411 : 501;
    }
    std::string_view target = req.target;
    if (target.compare(0, 7, "http://") == 0) {
        // Absolute form, as some proxies send it: the path starts after the authority.
        const size_t slash = target.find('/', 7);
        target = slash == std::string_view::npos ? "/" : target.substr(slash);
    }
    if (target.empty() || target[0] != '/') return 400;
    const size_t q = target.find('?');
    req.path = MUtil::PercentDecode(target.substr(0, q), false);
    if (q != std::string_view::npos) req.query = std::string(target.substr(q + 1));
    return 0;
}

// True when the header bytes in `in` (up to their end, when it is there) continue a field on a
// line that starts with a blank: obsolete folding, which a server in front may read otherwise.
bool folded(std::string_view in, bool afterLineEnd)
{
    if (afterLineEnd && !in.empty() && (in[0] == ' ' || in[0] == '\t')) return true;
    // What follows the blank line that ends the header is body, whatever it holds.
    if (afterLineEnd && in.compare(0, 2, "\r\n") == 0) return false;
    const size_t end = in.find("\r\n\r\n");
    const std::string_view head = in.substr(0, end == std::string_view::npos ? in.size() : end);
    return head.find("\n ") != std::string_view::npos ||
           head.find("\n\t") != std::string_view::npos;
}

} // namespace

bool hasToken(const std::string *value, std::string_view token)
{
    if (!value) return false;
    size_t pos = 0;
    while (pos <= value->size()) {
        size_t end = value->find(',', pos);
        if (end == std::string::npos) end = value->size();
        std::string_view t = std::string_view(*value).substr(pos, end - pos);
        while (!t.empty() && (t.front() == ' ' || t.front() == '\t'))
            t.remove_prefix(1);
        while (!t.empty() && (t.back() == ' ' || t.back() == '\t'))
            t.remove_suffix(1);
        if (iequals(t, token)) return true;
        pos = end + 1;
    }
    return false;
}

bool RequestReader::start(std::string &in)
{
    size_t blank = 0;
    while (in.compare(blank, 2, "\r\n") == 0)
        blank += 2;
    in.erase(0, blank);
    // A lone CR may be the first half of one more blank line: wait for what follows, so that a
    // blank line the network cut in two is skipped like any other.
    if (in.empty() || in == "\r") return false;
    mParser.emplace();
    // The limit on the head is kept here, on every byte of it however the bytes arrive; the
    // parser's own count depends on how much it was given at once, so its limit stays above
    // anything it can be given.
    mParser->header_limit(std::uint32_t(std::min<size_t>(mMaxHead + 64, UINT32_MAX)));
    mParser->body_limit(mMaxBody);
    mRequest = HttpRequest();
    mLineDone = false;
    mAfterLineEnd = false;
    mHeaderTaken = false;
    mHeadBytes = 0;
    mStatus = 0;
    return true;
}

RequestReader::Step RequestReader::feed(std::string &in)
{
    auto &p = *mParser;
    while (!p.is_done()) {
        if (!mHeaderTaken && folded(in, mAfterLineEnd)) return refuse(400);
        if (in.empty()) return Step::More;
        boost::system::error_code ec;
        const size_t n = p.put(boost::asio::buffer(in.data(), in.size()), ec);
        if (ec && ec != http::error::need_more)
            return refuse(refusalStatus(ec, mLineDone || n > 0, in));
        if (!mHeaderTaken && n > 0) {
            // The request line is taken whole, before any header.
            mLineDone = true;
            mAfterLineEnd = in[n - 1] == '\n';
            mHeadBytes += n;
        }
        in.erase(0, n);
        if (!mHeaderTaken && mHeadBytes + (p.is_header_done() ? 0 : in.size()) > mMaxHead) {
            // The line alone too long is 414; a line that fits with too much behind it 431.
            const bool lineEnds = mLineDone || in.find("\r\n") != std::string::npos;
            return refuse(lineEnds ? 431 : 414);
        }
        if (!mHeaderTaken && p.is_header_done()) {
            mHeaderTaken = true;
            const int status = takeHeader(p.get(), mRequest);
            if (status != 0) return refuse(status);
            return Step::Header;
        }
        if (n == 0) return Step::More;
    }
    return Step::Done;
}

HttpRequest RequestReader::take()
{
    mRequest.body = std::move(mParser->get().body());
    mParser.reset();
    return std::move(mRequest);
}

RequestReader::Step RequestReader::refuse(int status)
{
    mParser.reset();
    mStatus = status;
    return Step::Refused;
}

bool RequestReader::keepAlive() const
{
    const std::string *connection = mRequest.header("connection");
    return mRequest.http10 ? hasToken(connection, "keep-alive") : !hasToken(connection, "close");
}

std::uint64_t RequestReader::contentLength() const
{
    return mParser ? mParser->content_length().value_or(0) : 0;
}

size_t RequestReader::room(const std::string &in) const
{
    size_t limit = mMaxHead + 1;
    if (mParser && mHeaderTaken) limit += size_t(mParser->content_length_remaining().value_or(0));
    // Of the head, what the parser has taken counts as well.
    if (mParser && !mHeaderTaken) limit -= std::min(limit, mHeadBytes);
    return in.size() >= limit ? 0 : limit - in.size();
}

} // namespace kxs
