/*
 * Serves one or more catalogue sites over HTTP. Each request is routed by its first path segment,
 * or directly when there is only one site, to a file under /DATI/, the GESTIONE.ASPX command
 * endpoint or a generated HTML page. fast() answers plain file GETs on the connection's thread and
 * returns nullopt for everything else, which then goes through handle(). With fault rules on,
 * handle() records each request under mLogMutex and checks the rule table. A matching rule either
 * replaces the answer before it is produced (produceFault) or damages the finished answer
 * (applyFault). Paths beginning "/__" let a test read and replace the rules and read the request
 * log.
 */
#include "App.h"

#include "FileAnswer.h"
#include "Pages.h"
#include "Text.h"

#include <unistd.h>

#include <chrono>
#include <thread>

namespace kxs {

namespace {

HttpResponse textAnswer(int status, std::string body)
{
    return HttpResponse(status, std::move(body), "text/plain");
}

} // namespace

// The extension is whatever follows the last dot, compared in upper case, so "a.b.Jpg" gives "JPG"
// and image/jpeg. A name with no dot, a trailing dot or an unlisted extension falls to
// application/octet-stream.
std::string contentType(const std::string &name)
{
    const size_t dot = name.find_last_of('.');
    const std::string ext = dot == std::string::npos ? "" : MUtil::UpperUtf8(name.substr(dot + 1));
    static const std::pair<const char *, const char *> types[] = {
        {"JPG", "image/jpeg"},
        {"JPEG", "image/jpeg"},
        {"PNG", "image/png"},
        {"GIF", "image/gif"},
        {"BMP", "image/bmp"},
        {"ICO", "image/x-icon"},
        {"HTM", "text/html; charset=utf-8"},
        {"HTML", "text/html; charset=utf-8"},
        {"CSS", "text/css"},
        {"XML", "text/xml"},
        {"INI", "text/plain"},
        {"TXT", "text/plain"},
        {"PDF", "application/pdf"},
        {"7Z", "application/x-7z-compressed"},
    };
    for (const auto &[e, t] : types) {
        if (ext == e) return t;
    }
    return "application/octet-stream";
}

// With a single site the whole path is the rest and no name segment is expected. Otherwise
// "/shop/DATI/x" gives first "SHOP" and rest "/DATI/x", while "/shop" gives an empty rest, which
// produce() answers with a redirect. A name matching no site returns nullptr and leaves rest
// untouched.
Site *App::resolve(const std::string &path, std::string &rest)
{
    if (mSites.size() == 1) {
        rest = path;
        return &mSites[0];
    }
    const size_t slash = path.find('/', 1);
    const std::string first = MUtil::UpperUtf8(
        path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1));
    for (Site &s : mSites) {
        if (MUtil::UpperUtf8(s.name) == first) {
            rest = slash == std::string::npos ? std::string() : path.substr(slash);
            return &s;
        }
    }
    return nullptr;
}

std::optional<HttpResponse> App::fast(HttpRequest &req)
{
    // Files need no waiting: they are answered on the connection's own thread. With fault
    // rules every request goes the long way, where the rules are applied.
    if (mOpt.faults || (req.method != "GET" && req.method != "HEAD")) return std::nullopt;
    std::string rest;
    Site *site = resolve(req.path, rest);
    // The length test comes before the case-insensitive "/DATI/" prefix check so that substr never
    // reads past a short rest; any other path returns nullopt for handle().
    if (!site || rest.size() < 6 || MUtil::UpperUtf8(rest.substr(0, 6)) != "/DATI/")
        return std::nullopt;
    const auto path = site->cat->datiPath(rest.substr(6));
    HttpResponse r =
        path ? fileAnswer(*path, contentType(*path), req) : textAnswer(404, "not found\n");
    log(req, r);
    return r;
}

HttpResponse App::handle(HttpRequest &req)
{
    // Control paths exist only with fault rules on; a "/__" path that control() does not know
    // falls through to normal routing.
    if (mOpt.faults && req.path.compare(0, 3, "/__") == 0) {
        if (auto r = control(req)) return std::move(*r);
    }
    std::string rest;
    Site *site = resolve(req.path, rest);
    const bool isCommand = site && MUtil::UpperUtf8(rest) == "/GESTIONE.ASPX";
    CommandRequest command;
    // The body is parsed only for a POST to the command path; otherwise comando stays empty, and
    // that empty value is what the log line and rule matching see.
    if (isCommand && req.method == "POST") command = parseCommandRequest(req.body);

    FaultMode fault = FaultMode::None;
    long long faultArg = 0;
    bool exitAfter = false;
    if (mOpt.faults) {
        {
            std::lock_guard lock(mLogMutex);
            mLog.push_back(req.method + " " + req.path +
                           (command.comando.empty() ? "" : " " + command.comando));
            // The log keeps at most 1000 entries, dropping the oldest first.
            if (mLog.size() > 1000) mLog.pop_front();
            if (isCommand) mLastCommand = req.body;
        }
        // Rules are matched against the site-relative path when a site was found, else against the
        // full request path.
        const std::string rulePath = site ? rest : req.path;
        exitAfter = mFaults.countForStop(rulePath, command.comando);
        if (const auto rule = mFaults.take(rulePath, command.comando)) {
            fault = rule->mode;
            faultArg = rule->arg;
        }
        // Slow only delays the request by arg milliseconds; the answer is then produced normally.
        if (fault == FaultMode::Slow) {
            std::this_thread::sleep_for(std::chrono::milliseconds(faultArg));
            fault = FaultMode::None;
        }
    }

    // Faults that replace the answer win over everything; a resolved site gets its produced
    // answer, possibly damaged; "/" with no matching site gets the site list. exitAfter is set
    // whichever branch answers.
    HttpResponse res;
    if (fault == FaultMode::Http500 || fault == FaultMode::Refuse || fault == FaultMode::Huge)
        res = produceFault(fault, faultArg, isCommand, command);
    else if (site)
        res = applyFault(produce(req, *site, rest, command), fault, isCommand);
    else if (req.path == "/" && (req.method == "GET" || req.method == "HEAD"))
        res = indexPage();
    else
        res = textAnswer(404, "not found\n");
    res.exitAfter = exitAfter;
    log(req, res);
    return res;
}

HttpResponse App::produce(const HttpRequest &req, Site &site, const std::string &rest,
                          const CommandRequest &command)
{
    const std::string pathUpper = MUtil::UpperUtf8(rest);
    const bool get = req.method == "GET" || req.method == "HEAD";
    Catalogue &cat = *site.cat;

    if (pathUpper.empty()) {
        // "/NAME" alone: the host page's relative addresses need the folder form.
        HttpResponse r = textAnswer(301, "moved\n");
        r.setHeader("Location", site.base + "/");
        return r;
    }
    if (pathUpper == "/GESTIONE.ASPX") {
        if (req.method != "POST") return textAnswer(405, "POST a RICHIESTA document\n");
        return commandResponse(cat, command);
    }
    if (!get) return textAnswer(404, "not found\n");

    if (pathUpper.compare(0, 6, "/DATI/") == 0) {
        const auto path = cat.datiPath(rest.substr(6));
        if (!path) return textAnswer(404, "not found\n");
        return fileAnswer(*path, contentType(*path), req);
    }
    std::string page;
    if (pathUpper == "/" || pathUpper == "/INDEX.HTM" || pathUpper == "/INDEX.HTML" ||
        pathUpper == "/DEFAULT.ASPX")
        page = hostPage(cat, site.base);
    else if (pathUpper == "/RICERCA.ASPX")
        page = searchPage(cat, req.params(), site.base);
    else if (pathUpper == "/STAMPA.ASPX")
        page = printPage(cat, req.params(), site.base);
    else
        return textAnswer(404, "not found\n");
    return HttpResponse(200, std::move(page), "text/html; charset=utf-8");
}

// Faults that replace the answer before anything is produced.
HttpResponse App::produceFault(FaultMode fault, long long arg, bool isCommand,
                               const CommandRequest &command)
{
    if (fault == FaultMode::Http500) return textAnswer(500, "fault: 500\n");
    if (fault == FaultMode::Refuse) {
        if (!isCommand) return textAnswer(403, "fault: refused\n");
        return HttpResponse(200, refusalAnswer(RefusedByRule, "refused: " + command.comando),
                            "text/xml; charset=utf-8");
    }
    // Huge: a valid command answer whose DATI holds padding rows, or plain padding bytes.
    const size_t total = size_t(arg > 0 ? arg : 64) * 1024 * 1024;
    const std::string row = isCommand ? "<R><COD>HUGE</COD><DES>padding padding padding "
                                        "padding padding padding</DES><PR>0</PR></R>"
                                      : std::string(4096, 'x');
    std::string rows;
    rows.reserve(total + row.size() + 256);
    if (isCommand) rows += "<DATI>";
    while (rows.size() < total)
        rows += row;
    if (!isCommand) return HttpResponse(200, std::move(rows), "application/octet-stream");
    rows += "</DATI>";
    return HttpResponse(200, successAnswer(rows), "text/xml; charset=utf-8");
}

// Faults that break an answer already produced.
HttpResponse App::applyFault(HttpResponse out, FaultMode fault, bool isCommand)
{
    if (fault == FaultMode::None) return out;
    if (fault == FaultMode::Malformed) {
        const int status = out.status;
        // The status is kept, but the body becomes unclosed XML for a command or a wrong text
        // otherwise.
        out = HttpResponse(status,
                           isCommand ? "<?xml version=\"1.0\"?>\r\n<RISPOSTA esito=\"1\" "
                                       "codice=\"0\" errore=\"\"><RISULTATO><DATI><R><COD>X"
                                       "</DATI></RISULTATO"
                                     : "fault: this is not the file you asked for\n",
                           isCommand ? "text/xml; charset=utf-8" : "text/plain");
        return out;
    }
    // A file-backed answer is read whole into memory so that truncation and cutting can work on
    // bytes; a short read gives a 500 instead.
    out.flatten();
    if (out.fileFd >= 0) {
        // Cut and truncated work on the bytes.
        std::string body(size_t(out.fileLength), '\0');
        const ssize_t got = ::pread(out.fileFd, body.data(), body.size(), out.fileOffset);
        if (got != ssize_t(body.size())) return textAnswer(500, "cannot read\n");
        ::close(out.fileFd);
        out.fileFd = -1;
        out.body = std::move(body);
    }
    // Truncated sends half the body as the whole answer, e.g. 1001 bytes become 500; Cut keeps the
    // full body but sets cutAfter to half.
    if (fault == FaultMode::Truncated) out.body.resize(out.body.size() / 2);
    // Cut: the full length announced, half of it sent, then the connection dropped.
    if (fault == FaultMode::Cut) out.cutAfter = (long long)out.body.size() / 2;
    return out;
}

HttpResponse App::indexPage()
{
    std::string h = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Catalogues"
                    "</title></head>\n<body>\n<ul>\n";
    // Site names are percent-encoded in the link and titles escaped as markup, so any name or
    // title stays inside the anchor.
    for (const Site &s : mSites)
        h += "<li><a href=\"" + MUtil::PercentEncode(s.name) + "/\">" +
             MUtil::EscapeMarkup(s.cat->title()) + "</a></li>\n";
    h += "</ul>\n</body></html>\n";
    return HttpResponse(200, std::move(h), "text/html; charset=utf-8");
}

std::optional<HttpResponse> App::control(const HttpRequest &req)
{
    const std::string p = MUtil::UpperUtf8(req.path);
    // A POST replaces the rules, answering 400 with the parser's error if rejected; a GET or a
    // successful POST returns the description of all rules.
    if (p == "/__FAULTS") {
        if (req.method == "POST") {
            std::string error;
            if (!mFaults.replace(req.body, error)) return textAnswer(400, error + "\n");
        }
        return textAnswer(200, mFaults.describeAll());
    }
    // The lock covers both the log and the last command; a POST to /__REQUESTS returns the log and
    // then empties it.
    std::lock_guard lock(mLogMutex);
    if (p == "/__REQUESTS") {
        std::string s;
        for (const auto &l : mLog)
            s += l + "\n";
        if (req.method == "POST") mLog.clear();
        return textAnswer(200, s);
    }
    // The last command body is returned exactly as received, empty if none has come yet.
    if (p == "/__LAST-COMMAND") return HttpResponse(200, mLastCommand, "text/xml");
    return std::nullopt;
}

void App::log(const HttpRequest &req, const HttpResponse &res)
{
    // Logging goes to stderr and only in verbose mode.
    if (mOpt.verbose)
        std::fprintf(stderr, "%s %s -> %d\n", req.method.c_str(), req.path.c_str(), res.status);
}

} // namespace kxs
