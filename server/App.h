// The server's routing: which catalogue and which handler answer a request, the fault rules
// applied on the way, and the control pages of the tests.
#pragma once

#include "Catalogue.h"
#include "Commands.h"
#include "Faults.h"
#include "HttpMessage.h"
#include "HttpServer.h"

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kxs {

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

// One catalogue and the path it is served under ("" for the only one, "/NAME" otherwise).
struct Site
{
    std::unique_ptr<Catalogue> cat;
    std::string name;
    std::string base;
};

// The media type of a file, by its extension.
std::string contentType(const std::string &name);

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

} // namespace kxs
