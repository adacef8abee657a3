// Fault injection for tests: rules that make chosen requests slow, cut, refused, broken or huge,
// or make the server exit after a number of requests. Off unless the server is started with
// --faults or --fault.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kxs {

enum class FaultMode { None, Slow, Cut, Refuse, Http500, Malformed, Truncated, Huge, Stop };

struct FaultRule
{
    FaultMode mode = FaultMode::Slow;
    std::string path; // request path prefix, or a command name for /gestione.aspx; "" = all
    long long arg = 0;
    int times = -1; // applications left; -1 = no limit
    int hits = 0;   // matching requests seen (mode Stop)
};

// "mode=cut;path=/dati/x.jpg;arg=100;times=1" (keys in any order).
std::optional<FaultRule> parseFaultLine(const std::string &line, std::string &error);
// "MODE:PATHPREFIX[:ARG]", the form of the --fault option.
std::optional<FaultRule> parseFaultOption(const std::string &option, std::string &error);
std::string describe(const FaultRule &rule);

class FaultTable
{
public:
    void add(const FaultRule &rule);
    // Replaces every rule by those of `text` (one per line); false and no change on an error.
    bool replace(const std::string &text, std::string &error);
    std::string describeAll();

    // The first answer-changing rule that applies to a request, used up by one application.
    std::optional<FaultRule> take(const std::string &path, const std::string &comando);
    // Counts the request against the Stop rules; true when the server should exit after it.
    bool countForStop(const std::string &path, const std::string &comando);

private:
    static bool matches(const FaultRule &r, const std::string &pathUpper,
                        const std::string &comando);
    std::mutex mMutex;
    std::vector<FaultRule> mRules;
};

} // namespace kxs
