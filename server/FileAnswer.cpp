/*
 * Builds the HTTP answer for a file on disk. It opens the file, derives an ETag from its size and
 * modification time, and then picks 304, 416, 206 or the whole file from the conditional and Range
 * headers. The response carries the open descriptor with an offset and a length instead of the
 * file's bytes, so the data is read when the answer is sent. parseHttpDate serves
 * If-Modified-Since, parseRange serves Range, and etagListed checks If-None-Match.
 */
#include "FileAnswer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kxs {

namespace {

// True when an If-None-Match value names `etag` (weak comparison, "*" names any).
bool etagListed(std::string_view list, const std::string &etag)
{
    const std::string_view bare = std::string_view(etag);
    size_t pos = 0;
    while (pos < list.size()) {
        while (pos < list.size() && (list[pos] == ' ' || list[pos] == ',' || list[pos] == '\t'))
            ++pos;
        if (pos >= list.size()) break;
        if (list[pos] == '*') return true;
        // Dropping the W/ prefix makes the comparison weak: W/"x" matches the tag "x".
        if (list.compare(pos, 2, "W/") == 0) pos += 2;
        // An entry that is not a quoted tag ends the scan with no match, even if a later entry
        // would have matched.
        if (pos >= list.size() || list[pos] != '"') return false;
        const size_t close = list.find('"', pos + 1);
        if (close == std::string_view::npos) return false;
        // The quotes are compared too, since etag holds its own quotes.
        if (list.substr(pos, close + 1 - pos) == bare) return true;
        pos = close + 1;
    }
    return false;
}

long long readNumber(std::string_view s, bool &ok)
{
    // 18 digits stay below the long long maximum, so n cannot overflow. ok is only ever set to
    // false, so a caller can share one flag across two calls and a failure in either one survives.
    if (s.empty() || s.size() > 18) {
        ok = false;
        return 0;
    }
    long long n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') {
            ok = false;
            return 0;
        }
        n = n * 10 + (c - '0');
    }
    return n;
}

} // namespace

std::optional<std::time_t> parseHttpDate(std::string_view s)
{
    const std::string text(s);
    std::tm tm{};
    // IMF-fixdate, then the obsolete RFC 850 and asctime forms.
    for (const char *format :
         {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT", "%a %b %e %H:%M:%S %Y"}) {
        // tm is reset before each format, so fields left by a failed partial parse do not leak
        // into the next try.
        tm = std::tm{};
        const char *end = strptime(text.c_str(), format, &tm);
        // The whole string must be consumed, so trailing text is refused. timegm reads tm as UTC.
        if (end && *end == '\0') return timegm(&tm);
    }
    return std::nullopt;
}

std::optional<ByteRange> parseRange(std::string_view header, long long size)
{
    if (header.compare(0, 6, "bytes=") != 0) return std::nullopt;
    std::string_view set = header.substr(6);
    while (!set.empty() && set.front() == ' ')
        set.remove_prefix(1);
    while (!set.empty() && set.back() == ' ')
        set.remove_suffix(1);
    // Several ranges would need a multipart answer: the whole file serves them as well.
    if (set.find(',') != std::string_view::npos) return std::nullopt;
    const size_t dash = set.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    bool ok = true;
    ByteRange r;
    if (dash == 0) {
        // The last N bytes.
        const long long n = readNumber(set.substr(1), ok);
        if (!ok) return std::nullopt;
        // With size 1000, "bytes=-200" gives 800-999 and "-5000" gives 0-999. "-0", or any suffix
        // on an empty file, gives {1, 0}: first > last means the range cannot be met.
        if (n == 0) return ByteRange{1, 0};
        r.first = n >= size ? 0 : size - n;
        r.last = size - 1;
        return size == 0 ? ByteRange{1, 0} : r;
    }
    // With size 1000, "bytes=100-" gives 100-999, "500-2000" is clamped to 500-999, and "1000-"
    // gives {1, 0}. Both calls share ok, so a bad number on either side of the dash is refused.
    r.first = readNumber(set.substr(0, dash), ok);
    const bool open = dash + 1 == set.size();
    r.last = open ? size - 1 : readNumber(set.substr(dash + 1), ok);
    if (!ok || (!open && r.last < r.first)) return std::nullopt;
    if (r.first >= size) return ByteRange{1, 0};
    if (r.last >= size) r.last = size - 1;
    return r;
}

HttpResponse fileAnswer(const std::string &path, const std::string &type, const HttpRequest &req)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
        // The file is there, the process is out of descriptors: a passing state, which a cache
        // in front must not keep as "not found".
        HttpResponse busy(503, "out of file descriptors, try again\n", "text/plain");
        busy.setHeader("Retry-After", "1");
        return busy;
    }
    struct stat st
    {
    };
    // Directories and other non-regular files get the same 404 as missing ones, and the descriptor
    // is closed on that path.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) ::close(fd);
        return HttpResponse(404, "not found\n", "text/plain");
    }
    HttpResponse r;
    // From here the response carries the descriptor, with fileLength set to the whole file until a
    // 304, 416 or 206 narrows it.
    r.fileFd = fd;
    r.fileLength = st.st_size;
    char tag[64];
    // The tag is the size and the modification time in nanoseconds, both in hex and in quotes, so
    // a change to either one gives a new tag.
    std::snprintf(tag, sizeof tag, "\"%llx-%llx\"", (unsigned long long)st.st_size,
                  (unsigned long long)st.st_mtim.tv_sec * 1000000000ull +
                      (unsigned long long)st.st_mtim.tv_nsec);
    const std::string etag = tag;
    const std::string modified = httpDate(st.st_mtim.tv_sec);
    r.headers = {{"Content-Type", type},
                 {"Last-Modified", modified},
                 {"ETag", etag},
                 {"Accept-Ranges", "bytes"}};

    // If-None-Match decides when present; If-Modified-Since only without it.
    bool notModified = false;
    if (const std::string *inm = req.header("if-none-match")) {
        notModified = etagListed(*inm, etag);
    } else if (const std::string *ims = req.header("if-modified-since")) {
        const auto since = parseHttpDate(*ims);
        // Only whole seconds are compared, since an HTTP date carries nothing finer.
        notModified = since && st.st_mtim.tv_sec <= *since;
    }
    // Only GET and HEAD get a 304; it keeps the validator headers, and fileLength 0 means no body.
    // Other methods fall through to the full answer.
    if (notModified && (req.method == "GET" || req.method == "HEAD")) {
        r.status = 304;
        r.fileLength = 0;
        return r;
    }

    const std::string *range = req.header("range");
    if (!range || (req.method != "GET" && req.method != "HEAD")) return r;
    // A range asked against another version of the file gets the whole new file.
    if (const std::string *ifRange = req.header("if-range")) {
        // If-Range must equal the ETag or the Last-Modified text exactly. Any other value,
        // including a weak tag, gets the whole file.
        if (*ifRange != etag && *ifRange != modified) return r;
    }
    const auto br = parseRange(*range, st.st_size);
    if (!br) return r;
    if (br->first > br->last) {
        r.status = 416;
        r.fileLength = 0;
        r.setHeader("Content-Range", "bytes */" + std::to_string(st.st_size));
        return r;
    }
    r.status = 206;
    r.fileOffset = br->first;
    // For example, the range 100-199 of a 1000-byte file gives offset 100, length 100 and "bytes
    // 100-199/1000".
    r.fileLength = br->last - br->first + 1;
    r.setHeader("Content-Range", "bytes " + std::to_string(br->first) + "-" +
                                     std::to_string(br->last) + "/" + std::to_string(st.st_size));
    return r;
}

} // namespace kxs
