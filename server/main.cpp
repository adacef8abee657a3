// kestrix-server: serves catalogue folders to the viewer: the command page /gestione.aspx, the
// file folder /dati/, the host page and the search and print pages. One catalogue is served at
// "/", several each under "/NAME/".
#include "Catalogue.h"
#include "Commands.h"
#include "Faults.h"
#include "FileAnswer.h"
#include "HttpServer.h"
#include "Pages.h"
#include "ParseBudget.h"
#include "Text.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <thread>

using namespace kxs;

namespace {

const char kUsage[] =
    "usage: kestrix-server --catalogue DIR [--catalogue DIR]... [--catalogues PARENT]\n"
    "                      [--listen HOST:PORT] [--max-command SIZE] [--header-timeout SEC]\n"
    "                      [--idle-timeout SEC] [--threads N] [--workers N]\n"
    "                      [--max-connections N] [--max-bodies SIZE]\n"
    "                      [--faults] [--fault MODE:PATHPREFIX[:ARG]]... [--verbose]\n"
    "\n"
    "Serves catalogue folders (see docs/catalogue-format.md). One catalogue is served at \"/\";\n"
    "several each under \"/NAME/\", NAME being the folder's name.\n"
    "  --catalogue DIR       a catalogue folder (may be given more than once)\n"
    "  --catalogues PARENT   every folder of PARENT that holds a catalogue.ini\n"
    "  --listen HOST:PORT    address to bind (default 127.0.0.1:8080); port 0 picks a free port.\n"
    "                        The bound address is printed as \"listening on http://HOST:PORT\".\n"
    "  --max-command SIZE    largest request body, e.g. 1M, 512K (default 1M); more gets 413\n"
    "  --header-timeout SEC  time a client has to send a request's headers (default 10)\n"
    "  --idle-timeout SEC    time a kept-alive connection may wait for its next request\n"
    "                        (default 10)\n"
    "  --threads N           event-loop threads (default: the number of processors)\n"
    "  --workers N           threads for commands and pages (default 16)\n"
    "  --max-connections N   connections open at once (default 20000); more are closed at once\n"
    "  --max-bodies SIZE     request bodies held at once, over all connections (default 256M);\n"
    "                        past it a request with a body gets 503\n"
    "  --faults              enable fault injection, driven by POST /__faults (tests only)\n"
    "  --fault RULE          add a fault rule (implies --faults); see server/README.md\n"
    "  --verbose             log every request on stderr\n";

struct Options
{
    std::vector<std::string> catalogues;
    std::string host = "127.0.0.1";
    int port = 8080;
    bool faults = false;
    bool verbose = false;
    std::vector<FaultRule> rules;
    HttpLimits limits;
};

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

HttpResponse textAnswer(int status, std::string body)
{
    return HttpResponse(status, std::move(body), "text/plain");
}

// One catalogue and the path it is served under ("" for the only one, "/NAME" otherwise).
struct Site
{
    std::unique_ptr<Catalogue> cat;
    std::string name;
    std::string base;
};

class App
{
public:
    App(std::vector<Site> sites, const Options &opt) : mSites(std::move(sites)), mOpt(opt)
    {
        for (const auto &r : opt.rules)
            mFaults.add(r);
    }

    HttpResponse handle(HttpRequest &req);
    std::optional<HttpResponse> fast(HttpRequest &req);
    const std::vector<Site> &sites() const { return mSites; }

private:
    // The site a path belongs to and the path inside it; null when none.
    Site *resolve(const std::string &path, std::string &rest);
    HttpResponse produce(const HttpRequest &req, Site &site, const std::string &rest,
                         const CommandRequest &command);
    HttpResponse produceFault(FaultMode fault, long long arg, bool isCommand,
                              const CommandRequest &command);
    HttpResponse applyFault(HttpResponse out, FaultMode fault, bool isCommand);
    HttpResponse indexPage();
    std::optional<HttpResponse> control(const HttpRequest &req);
    void log(const HttpRequest &req, const HttpResponse &res);

    std::vector<Site> mSites;
    const Options &mOpt;
    FaultTable mFaults;
    std::mutex mLogMutex;
    std::deque<std::string> mLog;
    std::string mLastCommand;
};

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
    if (mOpt.faults && req.path.compare(0, 3, "/__") == 0) {
        if (auto r = control(req)) return std::move(*r);
    }
    std::string rest;
    Site *site = resolve(req.path, rest);
    const bool isCommand = site && MUtil::UpperUtf8(rest) == "/GESTIONE.ASPX";
    CommandRequest command;
    if (isCommand && req.method == "POST") command = parseCommandRequest(req.body);

    FaultMode fault = FaultMode::None;
    long long faultArg = 0;
    bool exitAfter = false;
    if (mOpt.faults) {
        {
            std::lock_guard lock(mLogMutex);
            mLog.push_back(req.method + " " + req.path +
                           (command.comando.empty() ? "" : " " + command.comando));
            if (mLog.size() > 1000) mLog.pop_front();
            if (isCommand) mLastCommand = req.body;
        }
        const std::string rulePath = site ? rest : req.path;
        exitAfter = mFaults.countForStop(rulePath, command.comando);
        if (const auto rule = mFaults.take(rulePath, command.comando)) {
            fault = rule->mode;
            faultArg = rule->arg;
        }
        if (fault == FaultMode::Slow) {
            std::this_thread::sleep_for(std::chrono::milliseconds(faultArg));
            fault = FaultMode::None;
        }
    }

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
        out = HttpResponse(status,
                           isCommand ? "<?xml version=\"1.0\"?>\r\n<RISPOSTA esito=\"1\" "
                                       "codice=\"0\" errore=\"\"><RISULTATO><DATI><R><COD>X"
                                       "</DATI></RISULTATO"
                                     : "fault: this is not the file you asked for\n",
                           isCommand ? "text/xml; charset=utf-8" : "text/plain");
        return out;
    }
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
    if (fault == FaultMode::Truncated) out.body.resize(out.body.size() / 2);
    // Cut: the full length announced, half of it sent, then the connection dropped.
    if (fault == FaultMode::Cut) out.cutAfter = (long long)out.body.size() / 2;
    return out;
}

HttpResponse App::indexPage()
{
    std::string h = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Catalogues"
                    "</title></head>\n<body>\n<ul>\n";
    for (const Site &s : mSites)
        h += "<li><a href=\"" + MUtil::PercentEncode(s.name) + "/\">" +
             MUtil::EscapeMarkup(s.cat->title()) + "</a></li>\n";
    h += "</ul>\n</body></html>\n";
    return HttpResponse(200, std::move(h), "text/html; charset=utf-8");
}

std::optional<HttpResponse> App::control(const HttpRequest &req)
{
    const std::string p = MUtil::UpperUtf8(req.path);
    if (p == "/__FAULTS") {
        if (req.method == "POST") {
            std::string error;
            if (!mFaults.replace(req.body, error)) return textAnswer(400, error + "\n");
        }
        return textAnswer(200, mFaults.describeAll());
    }
    std::lock_guard lock(mLogMutex);
    if (p == "/__REQUESTS") {
        std::string s;
        for (const auto &l : mLog)
            s += l + "\n";
        if (req.method == "POST") mLog.clear();
        return textAnswer(200, s);
    }
    if (p == "/__LAST-COMMAND") return HttpResponse(200, mLastCommand, "text/xml");
    return std::nullopt;
}

void App::log(const HttpRequest &req, const HttpResponse &res)
{
    if (mOpt.verbose)
        std::fprintf(stderr, "%s %s -> %d\n", req.method.c_str(), req.path.c_str(), res.status);
}

// "1M", "512K", "1048576" -> bytes; -1 when not a size.
long long parseSize(const std::string &s)
{
    if (s.empty() || s.size() > 12) return -1;
    long long factor = 1;
    std::string digits = s;
    const char last = char(std::toupper((unsigned char)s.back()));
    if (last == 'K' || last == 'M' || last == 'G') {
        factor = last == 'K' ? 1024 : last == 'M' ? 1024 * 1024 : 1024 * 1024 * 1024;
        digits.pop_back();
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoll(digits) * factor;
}

// Seconds (decimals allowed) -> milliseconds; -1 when not a time.
int parseSeconds(const std::string &s)
{
    char *end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (s.empty() || *end != '\0' || !(v > 0) || v > 86400) return -1;
    return int(v * 1000);
}

int parseCount(const std::string &s, int max)
{
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    const int n = std::stoi(s);
    return n >= 1 && n <= max ? n : -1;
}

bool parseListen(const std::string &s, Options &opt)
{
    const size_t colon = s.rfind(':');
    if (colon == std::string::npos) return false;
    opt.host = s.substr(0, colon);
    const std::string port = s.substr(colon + 1);
    if (opt.host.empty() || port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    opt.port = std::stoi(port);
    return opt.port <= 65535;
}

// The folders of `parent` that hold a catalogue.ini, by name.
bool addCatalogueFolders(const std::string &parent, Options &opt)
{
    DIR *dh = ::opendir(parent.c_str());
    if (!dh) return false;
    std::vector<std::string> found;
    while (dirent *e = ::readdir(dh)) {
        const std::string n = e->d_name;
        if (n.empty() || n[0] == '.') continue;
        struct stat st
        {
        };
        if (::stat((parent + "/" + n + "/catalogue.ini").c_str(), &st) == 0) found.push_back(n);
    }
    ::closedir(dh);
    std::sort(found.begin(), found.end());
    for (const auto &n : found)
        opt.catalogues.push_back(parent + "/" + n);
    return true;
}

bool parseOption(const std::string &a, const char *v, Options &opt)
{
    if (!v) return false;
    if (a == "--catalogue") {
        opt.catalogues.push_back(v);
    } else if (a == "--catalogues") {
        if (!addCatalogueFolders(v, opt)) {
            std::fprintf(stderr, "kestrix-server: cannot read the folder %s\n", v);
            return false;
        }
    } else if (a == "--listen") {
        return parseListen(v, opt);
    } else if (a == "--max-command") {
        const long long n = parseSize(v);
        if (n < 0) return false;
        opt.limits.maxBody = size_t(n);
    } else if (a == "--header-timeout" || a == "--idle-timeout") {
        const int ms = parseSeconds(v);
        if (ms < 0) return false;
        (a == "--header-timeout" ? opt.limits.headerTimeoutMs : opt.limits.idleTimeoutMs) = ms;
    } else if (a == "--threads" || a == "--workers") {
        const int n = parseCount(v, 256);
        if (n < 0) return false;
        (a == "--threads" ? opt.limits.loops : opt.limits.workers) = n;
    } else if (a == "--max-bodies") {
        const long long n = parseSize(v);
        if (n < 0) return false;
        opt.limits.bodyBudget = size_t(n);
    } else if (a == "--max-connections") {
        const int n = parseCount(v, 1000000);
        if (n < 0) return false;
        opt.limits.maxConnections = size_t(n);
    } else if (a == "--fault") {
        std::string error;
        const auto r = parseFaultOption(v, error);
        if (!r) {
            std::fprintf(stderr, "kestrix-server: --fault %s: %s\n", v, error.c_str());
            return false;
        }
        opt.rules.push_back(*r);
        opt.faults = true;
    } else {
        return false;
    }
    return true;
}

bool parseArgs(int argc, char **argv, Options &opt)
{
    const unsigned cores = std::thread::hardware_concurrency();
    opt.limits.loops = int(std::clamp(cores, 1u, 16u));
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--faults") {
            opt.faults = true;
        } else if (a == "--verbose") {
            opt.verbose = true;
        } else if (!parseOption(a, i + 1 < argc ? argv[++i] : nullptr, opt)) {
            return false;
        }
    }
    return !opt.catalogues.empty();
}

std::string folderName(std::string dir)
{
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    const size_t slash = dir.rfind('/');
    return slash == std::string::npos ? dir : dir.substr(slash + 1);
}

// Opens every catalogue; with several, each gets the path of its folder's name.
bool openSites(const Options &opt, std::vector<Site> &sites)
{
    for (const std::string &dir : opt.catalogues) {
        Site s;
        s.cat = std::make_unique<Catalogue>(dir);
        std::string error;
        if (!s.cat->open(error)) {
            std::fprintf(stderr, "kestrix-server: %s\n", error.c_str());
            return false;
        }
        s.name = folderName(dir);
        if (opt.catalogues.size() > 1) {
            if (s.name.empty() || s.name.compare(0, 2, "__") == 0 ||
                !MUtil::IsPlainFileName(s.name)) {
                std::fprintf(stderr, "kestrix-server: %s: no usable folder name\n", dir.c_str());
                return false;
            }
            for (const Site &o : sites) {
                if (MUtil::UpperUtf8(o.name) == MUtil::UpperUtf8(s.name)) {
                    std::fprintf(stderr, "kestrix-server: two catalogues named %s\n",
                                 s.name.c_str());
                    return false;
                }
            }
            s.base = "/" + MUtil::PercentEncode(s.name);
        }
        sites.push_back(std::move(s));
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    Options opt;
    if (!parseArgs(argc, argv, opt)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // A client that goes away mid-answer must not take the server with it.
    std::signal(SIGPIPE, SIG_IGN);
    ParseBudget::install();

    std::vector<Site> sites;
    if (!openSites(opt, sites)) return 1;
    App app(std::move(sites), opt);
    HttpServer server(
        opt.limits, [&app](HttpRequest &req) { return app.handle(req); },
        [&app](HttpRequest &req) { return app.fast(req); });
    std::string error;
    if (!server.listen(opt.host, opt.port, error)) {
        std::fprintf(stderr, "kestrix-server: %s\n", error.c_str());
        return 1;
    }
    std::printf("listening on http://%s:%d\n", opt.host.c_str(), server.port());
    std::fflush(stdout);
    // The first viewer should not wait for the big lists to be read.
    for (const Site &s : app.sites()) {
        Catalogue *cat = s.cat.get();
        std::thread([cat] { cat->preload(1); }).detach();
    }
    // A stop asked for lets the answers in progress finish, so a front server in front of
    // several processes loses nothing when one is taken down.
    std::signal(SIGTERM, [](int) { HttpServer::requestStop(); });
    std::signal(SIGINT, [](int) { HttpServer::requestStop(); });
    server.run();
    // Workers may still wait for jobs: leave without joining them.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(0);
}
