// The server's request handling as a client on the open network meets it. The bytes of one
// connection go to the request reader in the pieces the event loop would read (never more than
// the reader has room for), and every whole request goes through the router to a small
// catalogue: files with ranges and dates, pages, commands, with and without fault rules. The
// Range, date and fault-rule readers are also fed on their own.
//
// Input: sections split by a line holding "%%": the connection's bytes; piece sizes (one byte
// a piece); fault rules, one a line; Range and date values, one a line.
#include "App.h"
#include "FileAnswer.h"
#include "FuzzSupport.h"
#include "ParseBudget.h"
#include "RequestReader.h"

#include <pugixml.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

using namespace kxs;

namespace {

constexpr size_t kMaxHead = 2048;
constexpr size_t kMaxBody = 8192;

std::vector<std::string> sections(const uint8_t *data, size_t size, size_t n)
{
    std::vector<std::string> out;
    const std::string_view all(reinterpret_cast<const char *>(data), size);
    size_t at = 0;
    while (out.size() + 1 < n) {
        const size_t sep = all.find("\n%%\n", at);
        if (sep == std::string_view::npos) break;
        out.emplace_back(all.substr(at, sep - at));
        at = sep + 4;
    }
    out.emplace_back(all.substr(std::min(at, all.size())));
    out.resize(n);
    return out;
}

std::vector<std::string> lines(const std::string &s)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < s.size()) {
        size_t end = s.find('\n', at);
        if (end == std::string::npos) end = s.size();
        out.push_back(s.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// What the reader made of one request: the request, or the status it was refused with.
struct Outcome
{
    int refused = 0;
    HttpRequest request;

    bool operator==(const Outcome &o) const
    {
        const HttpRequest &a = request, &b = o.request;
        // A request wrong in two ways may be refused for either, depending on what had come
        // when the first fault showed: refused is refused.
        if (refused || o.refused) return refused && o.refused;
        return a.method == b.method && a.target == b.target && a.path == b.path &&
               a.query == b.query && a.http10 == b.http10 && a.headers == b.headers &&
               a.body == b.body;
    }
};

// For a failed comparison: what each reading gave.
void dump(const char *title, const std::vector<Outcome> &outcomes)
{
    std::fprintf(stderr, "%s:\n", title);
    for (const Outcome &o : outcomes) {
        if (o.refused)
            std::fprintf(stderr, "  refused %d\n", o.refused);
        else
            std::fprintf(stderr, "  %s %s, %zu headers, body of %zu bytes\n",
                         o.request.method.c_str(), o.request.target.c_str(),
                         o.request.headers.size(), o.request.body.size());
    }
}

bool tchar(unsigned char c)
{
    return std::isalnum(c) || (c && std::strchr("!#$%&'*+-.^_`|~", c));
}

// A whole request as the reader hands it out is one a server in front reads the same way: no
// byte that another parser could take for the end of a line or of a string.
void checkRequest(const HttpRequest &r)
{
    KX_FUZZ_CHECK(r.method == "GET" || r.method == "HEAD" || r.method == "POST");
    KX_FUZZ_CHECK(!r.target.empty());
    for (const unsigned char c : r.target)
        KX_FUZZ_CHECK(c > 0x20 && c != 0x7f);
    KX_FUZZ_CHECK(!r.path.empty() && r.path[0] == '/');
    int hosts = 0;
    const std::string *length = nullptr;
    for (const auto &[name, value] : r.headers) {
        KX_FUZZ_CHECK(!name.empty());
        for (const unsigned char c : name)
            KX_FUZZ_CHECK(tchar(c) && !std::isupper(c));
        for (const unsigned char c : value)
            KX_FUZZ_CHECK(c == '\t' || (c >= 0x20 && c != 0x7f));
        KX_FUZZ_CHECK(name != "transfer-encoding");
        if (name == "host") ++hosts;
        if (name == "content-length") length = &value;
    }
    KX_FUZZ_CHECK(hosts == 1 || (hosts == 0 && r.http10));
    // Digits only; leading zeros are allowed ("1*DIGIT").
    unsigned long long announced = 0;
    if (length) {
        KX_FUZZ_CHECK(!length->empty() &&
                      length->find_first_not_of("0123456789") == std::string::npos);
        const size_t first = std::min(length->find_first_not_of('0'), length->size());
        KX_FUZZ_CHECK(length->size() - first < 19);
        announced = first == length->size() ? 0 : std::stoull(length->substr(first));
    }
    KX_FUZZ_CHECK(r.body.size() == announced);
    KX_FUZZ_CHECK(r.body.size() <= kMaxBody);
}

// Feeds `stream` as the event loop does: a piece at a time (`piece` gives the next size, 0 for
// as much as there is room for), every request taken as soon as it is whole. `waiting` tells
// whether the bytes ended inside a request.
template <class Piece>
std::vector<Outcome> readConnection(const std::string &stream, Piece piece, bool &waiting)
{
    std::vector<Outcome> out;
    waiting = false;
    RequestReader reader(kMaxHead, kMaxBody);
    std::string in;
    size_t at = 0;
    bool idle = true;
    for (;;) {
        // Every request the bytes read so far hold.
        for (;;) {
            if (idle) {
                if (!reader.start(in)) break;
                idle = false;
            }
            const RequestReader::Step step = reader.feed(in);
            if (step == RequestReader::Step::More) {
                // The loop reads only what the reader has room for: room it has none of would
                // leave the connection waiting for ever.
                KX_FUZZ_CHECK(in.empty() || reader.room(in) > 0);
                break;
            }
            if (step == RequestReader::Step::Refused) {
                KX_FUZZ_CHECK(reader.status() >= 400 && reader.status() <= 505);
                out.push_back({reader.status(), {}});
                return out;
            }
            if (step == RequestReader::Step::Header) {
                KX_FUZZ_CHECK(reader.headerTaken());
                continue;
            }
            out.push_back({0, reader.take()});
            checkRequest(out.back().request);
            idle = true;
        }
        if (at == stream.size()) {
            waiting = reader.reading() || !in.empty();
            return out;
        }
        const size_t room = reader.room(in);
        if (room == 0) return out;
        size_t n = piece();
        if (n == 0 || n > room) n = room;
        n = std::min(n, stream.size() - at);
        in.append(stream, at, n);
        at += n;
    }
}

std::string bodyOf(const HttpResponse &r)
{
    if (r.fileFd < 0) return r.body + std::string(r.shared) + r.tail;
    std::string s(size_t(r.fileLength), '\0');
    const ssize_t got = ::pread(r.fileFd, s.data(), s.size(), r.fileOffset);
    KX_FUZZ_CHECK(got == ssize_t(s.size()));
    return s;
}

const std::string *headerOf(const HttpResponse &r, std::string_view name)
{
    for (const auto &[n, v] : r.headers) {
        if (n == name) return &v;
    }
    return nullptr;
}

// An answer the loop can write as it is: a well-formed head, a body of the length it announces;
// when `intact` (no fault rules, which break answers on purpose), a 206 that names exactly the
// bytes it sends and a command answer the viewer can read.
void checkResponse(const HttpRequest &req, const HttpResponse &r, bool intact)
{
    KX_FUZZ_CHECK(r.status >= 200 && r.status <= 599);
    const std::string head = r.head(true);
    KX_FUZZ_CHECK(head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0);
    for (size_t i = 0; i < head.size(); ++i) {
        if (head[i] == '\r') KX_FUZZ_CHECK(i + 1 < head.size() && head[i + 1] == '\n');
        if (head[i] == '\n') KX_FUZZ_CHECK(i > 0 && head[i - 1] == '\r');
        KX_FUZZ_CHECK(head[i] != '\0');
    }
    KX_FUZZ_CHECK(head.find("\r\n\r\n") == head.size() - 4);
    if (r.fileFd >= 0) {
        struct stat st
        {
        };
        KX_FUZZ_CHECK(::fstat(r.fileFd, &st) == 0);
        KX_FUZZ_CHECK(r.fileOffset >= 0 && r.fileLength >= 0 &&
                      r.fileOffset + r.fileLength <= st.st_size);
    }
    const std::string body = bodyOf(r);
    if (intact && r.status == 206) {
        // "bytes FIRST-LAST/SIZE" for exactly the bytes sent.
        const std::string *range = headerOf(r, "Content-Range");
        KX_FUZZ_CHECK(range);
        long long first = -1, last = -1, total = -1;
        KX_FUZZ_CHECK(std::sscanf(range->c_str(), "bytes %lld-%lld/%lld", &first, &last, &total) ==
                      3);
        KX_FUZZ_CHECK(0 <= first && first <= last && last < total);
        KX_FUZZ_CHECK(last - first + 1 == (long long)body.size());
    }
    if (intact && r.status == 200 && req.method == "POST") {
        const std::string *type = headerOf(r, "Content-Type");
        if (type && type->compare(0, 8, "text/xml") == 0) {
            // A command answer is a RISPOSTA document the viewer can read.
            pugi::xml_document doc;
            KX_FUZZ_CHECK(doc.load_buffer(body.data(), body.size()));
            KX_FUZZ_CHECK(std::strcmp(doc.document_element().name(), "RISPOSTA") == 0);
        }
    }
}

Options gPlainOptions;
Options gFaultOptions;
App *gPlain = nullptr;
App *gFaulty = nullptr;

// The small catalogue of the server tests, found through KX_SOURCE_DIR (scripts/fuzz.sh sets
// it to the source tree).
App *makeApp(const Options &opt)
{
    const char *root = std::getenv("KX_SOURCE_DIR");
    if (!root) {
        std::fprintf(stderr, "fuzz_server: set KX_SOURCE_DIR to the source tree\n");
        std::exit(2);
    }
    const std::string dir = std::string(root) + "/tests/server/fixture";
    std::vector<Site> sites(1);
    sites[0].cat = std::make_unique<Catalogue>(dir);
    std::string error;
    if (!sites[0].cat->open(error)) {
        std::fprintf(stderr, "fuzz_server: cannot open %s: %s\n", dir.c_str(), error.c_str());
        std::exit(2);
    }
    return new App(std::move(sites), opt);
}

HttpResponse route(App &app, HttpRequest req)
{
    if (auto r = app.fast(req)) {
        // A file answered on the event loop is the answer a worker would have given.
        HttpRequest again = req;
        const HttpResponse slow = app.handle(again);
        KX_FUZZ_CHECK(slow.status == r->status && slow.bodyLength() == r->bodyLength() &&
                      bodyOf(slow) == bodyOf(*r));
        return std::move(*r);
    }
    return app.handle(req);
}

void checkRangeAndDate(const std::string &line)
{
    for (const long long size : {0LL, 1LL, 17LL, 1LL << 40}) {
        if (const auto r = parseRange(line, size); r && r->first <= r->last)
            KX_FUZZ_CHECK(0 <= r->first && r->last < size);
    }
    if (const auto t = parseHttpDate(line)) {
        // A date read is written back in the preferred form and reads the same.
        const std::string written = httpDate(*t);
        KX_FUZZ_CHECK(written.size() == 29);
        KX_FUZZ_CHECK(parseHttpDate(written) == t);
    }
}

// Rules that pass the reader and do not stall or flood the run.
std::string usableRules(const std::string &text)
{
    std::string out;
    for (const std::string &line : lines(text)) {
        std::string error;
        const auto rule = parseFaultLine(line, error);
        if (!rule) {
            KX_FUZZ_CHECK(!error.empty());
            continue;
        }
        // What a rule reads as is what it is shown as.
        const auto again = parseFaultLine(describe(*rule), error);
        KX_FUZZ_CHECK(again && again->mode == rule->mode && again->path == rule->path &&
                      again->arg == rule->arg && again->times == rule->times);
        if (rule->mode != FaultMode::Slow && rule->mode != FaultMode::Huge) out += line + "\n";
    }
    for (const std::string &line : lines(text)) {
        std::string error;
        if (const auto rule = parseFaultOption(line, error)) (void)describe(*rule);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ParseBudget::install();
    gFaultOptions.faults = true;
    gPlain = makeApp(gPlainOptions);
    gFaulty = makeApp(gFaultOptions);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::vector<std::string> s = sections(data, size, 4);
    const std::string &stream = s[0];

    // The same bytes read whole and in the input's pieces give the same requests: where a
    // request ends never depends on how the network cut it.
    // One thing may differ: a header that is already wrong but not yet complete is refused
    // at once when it comes whole, and only at its end (or its time-out) when it trickles in.
    bool wholeWaits = false, cutWaits = false;
    const std::vector<Outcome> whole = readConnection(
        stream, [] { return size_t(0); }, wholeWaits);
    size_t next = 0;
    const std::vector<Outcome> cut = readConnection(
        stream,
        [&] {
            if (s[1].empty()) return size_t(1);
            return size_t((unsigned char)s[1][next++ % s[1].size()]) % 97 + 1;
        },
        cutWaits);
    const auto sameUpToAnEarlyRefusal = [](const std::vector<Outcome> &a, bool aWaits,
                                           const std::vector<Outcome> &b) {
        return aWaits && b.size() == a.size() + 1 && b.back().refused &&
               std::equal(a.begin(), a.end(), b.begin());
    };
    if (!(whole == cut || sameUpToAnEarlyRefusal(whole, wholeWaits, cut) ||
          sameUpToAnEarlyRefusal(cut, cutWaits, whole))) {
        dump("read whole", whole);
        dump("read in pieces", cut);
        KX_FUZZ_CHECK(!"requests read whole and in pieces differ");
    }

    for (const std::string &line : lines(s[3]))
        checkRangeAndDate(line);

    // The fault rules first, as a test would post them; the control pages are not fuzzed here,
    // since a rule may ask for a long sleep or a huge answer.
    const std::string rules = usableRules(s[2]);
    HttpRequest post;
    post.method = "POST";
    post.target = post.path = "/__faults";
    post.body = rules;
    KX_FUZZ_CHECK(gFaulty->handle(post).status == 200);

    for (const Outcome &o : whole) {
        if (o.refused) continue;
        const bool control = o.request.path.compare(0, 3, "/__") == 0;
        App &app = control || rules.empty() ? *gPlain : *gFaulty;
        const HttpResponse r = route(app, o.request);
        checkResponse(o.request, r, &app == gPlain);
    }
    return 0;
}
