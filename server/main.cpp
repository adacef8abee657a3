// kestrix-server: serves one catalogue folder to the viewer: the command page /gestione.aspx, the
// file folder /dati/, the host page and the search and print pages.
#include "Catalogue.h"
#include "Commands.h"
#include "Faults.h"
#include "Pages.h"
#include "Text.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <thread>
#include <unistd.h>

using namespace kxs;

namespace {

const char kUsage[] =
    "usage: kestrix-server --catalogue DIR [--listen HOST:PORT] [--faults]\n"
    "                      [--fault MODE:PATHPREFIX[:ARG]]... [--verbose]\n"
    "\n"
    "Serves the catalogue folder DIR (see docs/catalogue-format.md).\n"
    "  --listen HOST:PORT  address to bind (default 127.0.0.1:8080); port 0 picks a free port.\n"
    "                      The bound address is printed as \"listening on http://HOST:PORT\".\n"
    "  --faults            enable fault injection, driven by POST /__faults (tests only)\n"
    "  --fault RULE        add a fault rule (implies --faults); see server/README.md\n"
    "  --verbose           log every request on stderr\n";

struct Options
{
    std::string catalogue;
    std::string host = "127.0.0.1";
    int port = 8080;
    bool faults = false;
    bool verbose = false;
    std::vector<FaultRule> rules;
};

struct Output
{
    int status = 200;
    std::string body;
    std::string type;
    std::string file; // when set and body is empty, the file is sent
};

std::string contentType(const std::string &name)
{
    const size_t dot = name.find_last_of('.');
    const std::string ext = dot == std::string::npos ? "" : upper(name.substr(dot + 1));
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

class App
{
public:
    App(Catalogue &cat, const Options &opt) : mCat(cat), mOpt(opt)
    {
        for (const auto &r : opt.rules)
            mFaults.add(r);
    }

    void handle(const httplib::Request &req, httplib::Response &res);
    void logged(const httplib::Request &req, const httplib::Response &res);

private:
    Output produce(const httplib::Request &req, const std::string &pathUpper,
                   const CommandRequest &command);
    bool handleControl(const httplib::Request &req, httplib::Response &res);
    void send(httplib::Response &res, Output out, FaultMode fault, bool isCommand);

    Catalogue &mCat;
    const Options &mOpt;
    FaultTable mFaults;
    std::mutex mLogMutex;
    std::deque<std::string> mLog;
    std::string mLastCommand;
};

thread_local bool tExitAfterAnswer = false;

bool isCommandPath(const std::string &pathUpper)
{
    return pathUpper == "/GESTIONE.ASPX";
}

void App::handle(const httplib::Request &req, httplib::Response &res)
{
    tExitAfterAnswer = false;
    const std::string pathUpper = upper(req.path);
    if (mOpt.faults && pathUpper.compare(0, 3, "/__") == 0 && handleControl(req, res)) return;

    const bool isCommand = isCommandPath(pathUpper);
    CommandRequest command;
    if (isCommand && req.method == "POST") command = parseCommandRequest(req.body);

    FaultMode fault = FaultMode::None;
    long long faultArg = 0;
    if (mOpt.faults) {
        {
            std::lock_guard lock(mLogMutex);
            mLog.push_back(req.method + " " + req.path +
                           (command.comando.empty() ? "" : " " + command.comando));
            if (mLog.size() > 1000) mLog.pop_front();
            if (isCommand) mLastCommand = req.body;
        }
        tExitAfterAnswer = mFaults.countForStop(req.path, command.comando);
        if (const auto rule = mFaults.take(req.path, command.comando)) {
            fault = rule->mode;
            faultArg = rule->arg;
        }
        if (fault == FaultMode::Slow) {
            std::this_thread::sleep_for(std::chrono::milliseconds(faultArg));
            fault = FaultMode::None;
        }
    }

    if (fault == FaultMode::Http500) {
        res.status = 500;
        res.set_content("fault: 500\n", "text/plain");
        return;
    }
    if (fault == FaultMode::Refuse) {
        if (isCommand) {
            res.set_content(refusalAnswer(RefusedByRule, "refused: " + command.comando),
                            "text/xml; charset=utf-8");
        } else {
            res.status = 403;
            res.set_content("fault: refused\n", "text/plain");
        }
        return;
    }
    if (fault == FaultMode::Huge) {
        const size_t total = size_t(faultArg > 0 ? faultArg : 64) * 1024 * 1024;
        // A valid command answer whose DATI holds padding rows, or plain padding bytes.
        std::string prefix, tail;
        if (isCommand) {
            const std::string whole = successAnswer("<DATI>\x01</DATI>");
            const size_t mark = whole.find('\x01');
            prefix = whole.substr(0, mark);
            tail = whole.substr(mark + 1);
        }
        const std::string row = isCommand ? "<R><COD>HUGE</COD><DES>padding padding padding "
                                            "padding padding padding</DES><PR>0</PR></R>"
                                          : std::string(4096, 'x');
        const size_t rows = (total + row.size() - 1) / row.size();
        const size_t length = prefix.size() + rows * row.size() + tail.size();
        res.set_content_provider(
            length, isCommand ? "text/xml; charset=utf-8" : "application/octet-stream",
            [prefix, tail, row, rows, length](size_t offset, size_t len, httplib::DataSink &sink) {
                // Bytes [offset, offset+len) of prefix + row*rows + tail.
                std::string chunk;
                size_t pos = offset;
                const size_t end = std::min(length, offset + std::min<size_t>(len, 1 << 20));
                while (pos < end) {
                    if (pos < prefix.size()) {
                        const size_t n = std::min(end, prefix.size()) - pos;
                        chunk.append(prefix, pos, n);
                        pos += n;
                    } else if (pos < prefix.size() + rows * row.size()) {
                        const size_t in = (pos - prefix.size()) % row.size();
                        const size_t n = std::min(end - pos, row.size() - in);
                        chunk.append(row, in, n);
                        pos += n;
                    } else {
                        const size_t in = pos - prefix.size() - rows * row.size();
                        const size_t n = end - pos;
                        chunk.append(tail, in, n);
                        pos += n;
                    }
                }
                return sink.write(chunk.data(), chunk.size());
            });
        return;
    }

    send(res, produce(req, pathUpper, command), fault, isCommand);
}

Output App::produce(const httplib::Request &req, const std::string &pathUpper,
                    const CommandRequest &command)
{
    Output out;
    const auto notFound = [&out] {
        out.status = 404;
        out.body = "not found\n";
        out.type = "text/plain";
        return out;
    };
    const bool get = req.method == "GET" || req.method == "HEAD";

    if (isCommandPath(pathUpper)) {
        if (req.method != "POST") {
            out.status = 405;
            out.body = "POST a RICHIESTA document\n";
            out.type = "text/plain";
            return out;
        }
        out.body = answerCommand(mCat, command);
        out.type = "text/xml; charset=utf-8";
        return out;
    }
    if (!get) return notFound();

    if (pathUpper.compare(0, 6, "/DATI/") == 0) {
        const auto path = mCat.datiPath(req.path.substr(6));
        if (!path) return notFound();
        out.file = *path;
        out.type = contentType(*path);
        return out;
    }
    if (pathUpper == "/" || pathUpper == "/INDEX.HTM" || pathUpper == "/INDEX.HTML" ||
        pathUpper == "/DEFAULT.ASPX") {
        out.body = hostPage(mCat);
    } else if (pathUpper == "/RICERCA.ASPX") {
        out.body = searchPage(mCat, req.params);
    } else if (pathUpper == "/STAMPA.ASPX") {
        out.body = printPage(mCat, req.params);
    } else {
        return notFound();
    }
    out.type = "text/html; charset=utf-8";
    return out;
}

void App::send(httplib::Response &res, Output out, FaultMode fault, bool isCommand)
{
    res.status = out.status;
    if (fault == FaultMode::Malformed) {
        out.body = isCommand ? "<?xml version=\"1.0\"?>\r\n<RISPOSTA esito=\"1\" codice=\"0\" "
                               "errore=\"\"><RISULTATO><DATI><R><COD>X</DATI></RISULTATO"
                             : "fault: this is not the file you asked for\n";
        out.file.clear();
    }
    if ((fault == FaultMode::Cut || fault == FaultMode::Truncated) && !out.file.empty()) {
        if (!readFile(out.file, out.body)) {
            res.status = 500;
            return;
        }
        out.file.clear();
    }
    if (fault == FaultMode::Truncated) out.body.resize(out.body.size() / 2);

    if (fault == FaultMode::Cut) {
        // Full length announced, half of it sent, then the connection is dropped.
        auto body = std::make_shared<std::string>(std::move(out.body));
        const size_t half = body->size() / 2;
        res.set_content_provider(body->size(), out.type,
                                 [body, half](size_t offset, size_t, httplib::DataSink &sink) {
                                     if (offset < half)
                                         sink.write(body->data() + offset, half - offset);
                                     return false;
                                 });
        return;
    }

    if (!out.file.empty()) {
        auto in = std::make_shared<std::ifstream>(out.file, std::ios::binary);
        in->seekg(0, std::ios::end);
        const std::streamoff size = in->tellg();
        if (!*in || size < 0) {
            res.status = 500;
            return;
        }
        res.set_content_provider(size_t(size), out.type,
                                 [in](size_t offset, size_t length, httplib::DataSink &sink) {
                                     char buf[65536];
                                     in->seekg(std::streamoff(offset));
                                     in->read(buf, std::streamsize(std::min(length, sizeof buf)));
                                     const std::streamsize got = in->gcount();
                                     if (got <= 0) return false;
                                     return sink.write(buf, size_t(got));
                                 });
        return;
    }
    res.body = std::move(out.body);
    res.set_header("Content-Type", out.type);
}

bool App::handleControl(const httplib::Request &req, httplib::Response &res)
{
    const std::string p = upper(req.path);
    if (p == "/__FAULTS") {
        if (req.method == "POST") {
            std::string error;
            if (!mFaults.replace(req.body, error)) {
                res.status = 400;
                res.set_content(error + "\n", "text/plain");
                return true;
            }
        }
        res.set_content(mFaults.describeAll(), "text/plain");
        return true;
    }
    if (p == "/__REQUESTS") {
        std::lock_guard lock(mLogMutex);
        std::string s;
        for (const auto &l : mLog)
            s += l + "\n";
        if (req.method == "POST") mLog.clear();
        res.set_content(s, "text/plain");
        return true;
    }
    if (p == "/__LAST-COMMAND") {
        std::lock_guard lock(mLogMutex);
        res.set_content(mLastCommand, "text/xml");
        return true;
    }
    return false;
}

void App::logged(const httplib::Request &req, const httplib::Response &res)
{
    if (mOpt.verbose)
        std::fprintf(stderr, "%s %s -> %d\n", req.method.c_str(), req.path.c_str(), res.status);
    if (tExitAfterAnswer) {
        // The answer has been written: leave at once, as a server that goes down would.
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(0);
    }
}

bool parseArgs(int argc, char **argv, Options &opt)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto next = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--catalogue") {
            const char *v = next();
            if (!v) return false;
            opt.catalogue = v;
        } else if (a == "--listen") {
            const char *v = next();
            if (!v) return false;
            const std::string s = v;
            const size_t colon = s.rfind(':');
            if (colon == std::string::npos) return false;
            opt.host = s.substr(0, colon);
            const std::string port = s.substr(colon + 1);
            if (opt.host.empty() || port.empty() || port.size() > 5 ||
                port.find_first_not_of("0123456789") != std::string::npos)
                return false;
            opt.port = std::stoi(port);
            if (opt.port > 65535) return false;
        } else if (a == "--faults") {
            opt.faults = true;
        } else if (a == "--fault") {
            const char *v = next();
            if (!v) return false;
            std::string error;
            const auto r = parseFaultOption(v, error);
            if (!r) {
                std::fprintf(stderr, "kestrix-server: --fault %s: %s\n", v, error.c_str());
                return false;
            }
            opt.rules.push_back(*r);
            opt.faults = true;
        } else if (a == "--verbose") {
            opt.verbose = true;
        } else {
            return false;
        }
    }
    return !opt.catalogue.empty();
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

    Catalogue cat(opt.catalogue);
    std::string error;
    if (!cat.open(error)) {
        std::fprintf(stderr, "kestrix-server: %s\n", error.c_str());
        return 1;
    }

    App app(cat, opt);
    httplib::Server svr;
    // Every kept-alive connection holds a worker while it waits; a browser and the viewer
    // together keep a dozen open, so the pool must be well above that.
    svr.new_task_queue = [] { return new httplib::ThreadPool(64); };
    svr.set_keep_alive_max_count(100000);
    // Headers and body go out in separate writes; without this each answer waits for the
    // client's delayed acknowledgement.
    svr.set_tcp_nodelay(true);
    svr.set_keep_alive_timeout(30);
    svr.set_read_timeout(30, 0);
    svr.set_write_timeout(60, 0);
    svr.set_payload_max_length(64 * 1024 * 1024);
    // Answers go out as they are, with their real length: no compression.
    svr.set_pre_routing_handler([](const httplib::Request &req, httplib::Response &) {
        const_cast<httplib::Request &>(req).headers.erase("Accept-Encoding");
        return httplib::Server::HandlerResponse::Unhandled;
    });
    const auto handler = [&app](const httplib::Request &req, httplib::Response &res) {
        app.handle(req, res);
    };
    svr.Get(".*", handler);
    svr.Post(".*", handler);
    svr.set_logger([&app](const httplib::Request &req, const httplib::Response &res) {
        app.logged(req, res);
    });

    int port = opt.port;
    if (port == 0) {
        port = svr.bind_to_any_port(opt.host);
        if (port <= 0) {
            std::fprintf(stderr, "kestrix-server: cannot bind %s\n", opt.host.c_str());
            return 1;
        }
    } else if (!svr.bind_to_port(opt.host, port)) {
        std::fprintf(stderr, "kestrix-server: cannot bind %s:%d\n", opt.host.c_str(), port);
        return 1;
    }
    std::printf("listening on http://%s:%d\n", opt.host.c_str(), port);
    std::fflush(stdout);
    // The first viewer should not wait for the big lists to be read.
    std::thread preload([&cat] { cat.preload(1); });
    const bool ok = svr.listen_after_bind();
    preload.join();
    return ok ? 0 : 1;
}
