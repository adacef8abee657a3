// kestrix-server: serves catalogue folders to the viewer: the command page /gestione.aspx, the
// file folder /dati/, the host page and the search and print pages. One catalogue is served at
// "/", several each under "/NAME/".
#include "App.h"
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

// Printed on stdout for a lone --help or -h, which exits 0; printed on stderr when the arguments
// are refused, which exits 2.
const char kUsage[] =
    "usage: kestrix-server --catalogue DIR [--catalogue DIR]... [--catalogues PARENT]\n"
    "                      [--listen HOST:PORT] [--max-command SIZE] [--header-timeout SEC]\n"
    "                      [--idle-timeout SEC] [--threads N] [--workers N]\n"
    "                      [--max-connections N] [--max-held SIZE]\n"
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
    "  --max-held SIZE       request bodies and answers held at once, over all connections\n"
    "                        (default 256M); past it a request with a body, a command or a page\n"
    "                        gets 503 (--max-bodies is the same)\n"
    "  --faults              enable fault injection, driven by POST /__faults (tests only)\n"
    "  --fault RULE          add a fault rule (implies --faults); see server/README.md\n"
    "  --verbose             log every request on stderr\n";

// "1M", "512K", "1048576" -> bytes; -1 when not a size.
long long parseSize(const std::string &s)
{
    if (s.empty() || s.size() > 12) return -1;
    long long factor = 1;
    std::string digits = s;
    // The suffix is read without regard to case, so "512k" and "512K" both mean kibibytes.
    const char last = char(std::toupper((unsigned char)s.back()));
    if (last == 'K' || last == 'M' || last == 'G') {
        factor = last == 'K' ? 1024 : last == 'M' ? 1024 * 1024 : 1024 * 1024 * 1024;
        digits.pop_back();
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    // Worked: "512K" gives factor 1024 and digits "512", so 524288; "1M" gives 1048576; "1.5M"
    // fails the digit check and gives -1.
    return std::stoll(digits) * factor;
}

// Seconds (decimals allowed) -> milliseconds; -1 when not a time.
int parseSeconds(const std::string &s)
{
    char *end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // A negative value, zero, NaN (which fails v > 0), anything past one day, or trailing text
    // such as "10s" all give -1; "1.5" gives 1500 ms.
    if (s.empty() || *end != '\0' || !(v > 0) || v > 86400) return -1;
    return int(v * 1000);
}

int parseCount(const std::string &s, int max)
{
    // Nine digits at most keeps std::stoi within int; the value must then also lie between 1 and
    // max.
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    const int n = std::stoi(s);
    return n >= 1 && n <= max ? n : -1;
}

bool parseListen(const std::string &s, Options &opt)
{
    // The port follows the last colon, so a host that itself holds colons stays whole.
    const size_t colon = s.rfind(':');
    if (colon == std::string::npos) return false;
    opt.host = s.substr(0, colon);
    const std::string port = s.substr(colon + 1);
    if (opt.host.empty() || port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    opt.port = std::stoi(port);
    // Five digits still allow up to 99999, so the range is checked here; port 0 passes and lets
    // the system pick the port.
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
        // Entries starting with "." are skipped, which also drops "." and "..".
        if (n.empty() || n[0] == '.') continue;
        struct stat st
        {
        };
        // A folder counts only when stat finds a catalogue.ini inside it.
        if (::stat((parent + "/" + n + "/catalogue.ini").c_str(), &st) == 0) found.push_back(n);
    }
    ::closedir(dh);
    // readdir returns entries in no set order; sorting makes the catalogue order the same on every
    // start.
    std::sort(found.begin(), found.end());
    for (const auto &n : found)
        opt.catalogues.push_back(parent + "/" + n);
    return true;
}

bool parseOption(const std::string &a, const char *v, Options &opt)
{
    // Every option handled here takes a value, so an option given last with nothing after it is
    // refused.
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
        // Both timeouts share one parser; the option name picks which limit receives the
        // milliseconds.
        const int ms = parseSeconds(v);
        if (ms < 0) return false;
        (a == "--header-timeout" ? opt.limits.headerTimeoutMs : opt.limits.idleTimeoutMs) = ms;
    } else if (a == "--threads" || a == "--workers") {
        const int n = parseCount(v, 256);
        if (n < 0) return false;
        (a == "--threads" ? opt.limits.loops : opt.limits.workers) = n;
    } else if (a == "--max-held" || a == "--max-bodies") {
        const long long n = parseSize(v);
        if (n < 0) return false;
        opt.limits.heldBudget = size_t(n);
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
        // A --fault rule switches fault injection on as well, as --faults would.
        opt.faults = true;
    } else {
        return false;
    }
    return true;
}

bool parseArgs(int argc, char **argv, Options &opt)
{
    // hardware_concurrency may return 0; the clamp keeps the default number of event loops between
    // 1 and 16, and a later --threads overrides it.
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
    // Parsing succeeds only when at least one catalogue folder was given, either directly or found
    // under --catalogues.
    return !opt.catalogues.empty();
}

std::string folderName(std::string dir)
{
    // Trailing slashes are dropped first; worked: "/srv/cats/shop/" becomes "shop", while "/"
    // stays "/" and then gives "" after its only slash.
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
        // A single catalogue gets no name check and leaves base as Site holds it; only with
        // several does each one need a distinct usable name.
        if (opt.catalogues.size() > 1) {
            // An empty name, or one starting with "__" (the prefix /__faults uses), is refused, as
            // is one that is not a plain file name.
            if (s.name.empty() || s.name.compare(0, 2, "__") == 0 ||
                !MUtil::IsPlainFileName(s.name)) {
                std::fprintf(stderr, "kestrix-server: %s: no usable folder name\n", dir.c_str());
                return false;
            }
            for (const Site &o : sites) {
                // Names are compared in upper case, so "Shop" and "shop" count as the same path
                // and are refused.
                if (MUtil::UpperUtf8(o.name) == MUtil::UpperUtf8(s.name)) {
                    std::fprintf(stderr, "kestrix-server: two catalogues named %s\n",
                                 s.name.c_str());
                    return false;
                }
            }
            // The folder name becomes the first path segment, percent-encoded so that it is valid
            // in a URL.
            s.base = "/" + MUtil::PercentEncode(s.name);
        }
        sites.push_back(std::move(s));
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // Help is recognised only as the one and only argument; anywhere else it is an unknown option.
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
    // Installed before any catalogue is opened, because ParseBudget requires it before any
    // document exists.
    ParseBudget::install();

    std::vector<Site> sites;
    // Exit code 1 marks a catalogue or listen failure, as distinct from 2 for bad arguments.
    if (!openSites(opt, sites)) return 1;
    App app(std::move(sites), opt);
    // The server receives two callbacks into the app, handle and fast; both capture app by
    // reference, so app must outlive server.run().
    HttpServer server(
        opt.limits, [&app](HttpRequest &req) { return app.handle(req); },
        [&app](HttpRequest &req) { return app.fast(req); });
    std::string error;
    if (!server.listen(opt.host, opt.port, error)) {
        std::fprintf(stderr, "kestrix-server: %s\n", error.c_str());
        return 1;
    }
    // The port is read back from the server, so with --listen HOST:0 the line shows the port that
    // was actually picked.
    std::printf("listening on http://%s:%d\n", opt.host.c_str(), server.port());
    std::fflush(stdout);
    // The first viewer should not wait for the big lists to be read.
    for (const Site &s : app.sites()) {
        Catalogue *cat = s.cat.get();
        // Detached threads keep a raw Catalogue pointer; it stays valid because app owns the sites
        // and is never destroyed before the process exits through _exit.
        std::thread([cat] { cat->preload(1); }).detach();
    }
    // A stop asked for lets the answers in progress finish, so a front server in front of
    // several processes loses nothing when one is taken down.
    std::signal(SIGTERM, [](int) { HttpServer::requestStop(); });
    std::signal(SIGINT, [](int) { HttpServer::requestStop(); });
    // run returns once requestStop has been called from the SIGTERM or SIGINT handler.
    server.run();
    // How evenly the connections were spread, for whoever tunes --threads.
    std::string spread;
    for (const size_t n : server.connectionsPerLoop())
        spread += " " + std::to_string(n);
    std::fprintf(stderr, "kestrix-server: stopped; connections served by each event loop:%s\n",
                 spread.c_str());
    // Workers may still wait for jobs: leave without joining them.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(0);
}
