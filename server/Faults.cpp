/*
 * Parses fault rules from "key=value;..." lines or from the colon-separated option form, writes
 * them back as text, and keeps them in a mutex-guarded table that request handling consults.
 * parseFaultOption rewrites its input into the line form and passes it to parseFaultLine, so both
 * forms go through one validator. take hands out the first matching non-Stop rule that has uses
 * left and spends one use. countForStop separately raises the hit counters of the matching Stop
 * rules. Paths and commands are matched as upper-cased text.
 */
#include "Faults.h"

#include "Text.h"

#include <sstream>

namespace kxs {

namespace {

struct ModeName
{
    FaultMode mode;
    const char *name;
};
// kModes is the one mapping between modes and their text names, used both when parsing and by
// describe; a mode that is not listed here cannot be parsed and is described with an empty name.
const ModeName kModes[] = {
    {FaultMode::Slow, "slow"},           {FaultMode::Cut, "cut"},
    {FaultMode::Refuse, "refuse"},       {FaultMode::Http500, "500"},
    {FaultMode::Malformed, "malformed"}, {FaultMode::Truncated, "truncated"},
    {FaultMode::Huge, "huge"},           {FaultMode::Stop, "stop"},
};

std::optional<FaultMode> modeFromName(const std::string &name)
{
    // Both sides are upper-cased, so "Cut", "CUT" and " cut " all select Cut.
    const std::string n = MUtil::UpperUtf8(trim(name));
    for (const auto &m : kModes) {
        if (MUtil::UpperUtf8(m.name) == n) return m.mode;
    }
    return std::nullopt;
}

bool readNumber(const std::string &text, long long &out)
{
    const std::string t = trim(text);
    // At most 15 digits, so stoll cannot overflow. The digit-only check refuses "-5", "+5" and
    // "1e3", so arg and times are never negative when they come from text.
    if (t.empty() || t.size() > 15 || t.find_first_not_of("0123456789") != std::string::npos)
        return false;
    out = std::stoll(t);
    return true;
}

} // namespace

std::optional<FaultRule> parseFaultLine(const std::string &line, std::string &error)
{
    FaultRule r;
    bool haveMode = false;
    std::istringstream in(line);
    std::string part;
    // Empty segments are skipped, so "mode=cut;;path=/x;" is accepted. A key given twice keeps its
    // later value. Keys are upper-cased, but values are only trimmed.
    while (std::getline(in, part, ';')) {
        if (trim(part).empty()) continue;
        const size_t eq = part.find('=');
        if (eq == std::string::npos) {
            error = "expected key=value: " + part;
            return std::nullopt;
        }
        const std::string key = MUtil::UpperUtf8(trim(part.substr(0, eq)));
        const std::string value = trim(part.substr(eq + 1));
        if (key == "MODE") {
            const auto m = modeFromName(value);
            if (!m) {
                error = "unknown fault mode: " + value;
                return std::nullopt;
            }
            r.mode = *m;
            haveMode = true;
        } else if (key == "PATH") {
            r.path = value;
        } else if (key == "ARG") {
            if (!readNumber(value, r.arg)) {
                error = "arg is not a number: " + value;
                return std::nullopt;
            }
        } else if (key == "TIMES") {
            long long t = 0;
            // Only 1 to 1000000 is accepted. The no-limit value -1 is reached only by leaving the
            // key out, and 0 is refused, so a rule is never used up before its first request.
            if (!readNumber(value, t) || t < 1 || t > 1000000) {
                error = "times is not a count: " + value;
                return std::nullopt;
            }
            r.times = int(t);
        } else {
            error = "unknown key: " + key;
            return std::nullopt;
        }
    }
    if (!haveMode) {
        error = "missing mode";
        return std::nullopt;
    }
    return r;
}

// For example, "cut:/dati:100" becomes "mode=cut;path=/dati;arg=100", "slow:/x" becomes
// "mode=slow;path=/x", and "stop" alone becomes "mode=stop". Text after a third colon stays in arg
// and fails the number check.
std::optional<FaultRule> parseFaultOption(const std::string &option, std::string &error)
{
    const size_t c1 = option.find(':');
    std::string line = "mode=" + option.substr(0, c1);
    if (c1 != std::string::npos) {
        const size_t c2 = option.find(':', c1 + 1);
        // With no second colon, npos takes the rest of the string; otherwise c2 - c1 - 1 is the
        // text between the two colons.
        line += ";path=" + option.substr(c1 + 1, c2 == std::string::npos ? c2 : c2 - c1 - 1);
        if (c2 != std::string::npos) line += ";arg=" + option.substr(c2 + 1);
    }
    return parseFaultLine(line, error);
}

std::string describe(const FaultRule &r)
{
    std::string name;
    for (const auto &m : kModes) {
        if (m.mode == r.mode) name = m.name;
    }
    std::string s = "mode=" + name + ";path=" + r.path + ";arg=" + std::to_string(r.arg);
    // times is written only when the rule has a limit. For -1 the key is left out, which is how
    // parseFaultLine reads a rule without a limit.
    if (r.times >= 0) s += ";times=" + std::to_string(r.times);
    return s;
}

void FaultTable::add(const FaultRule &rule)
{
    std::lock_guard lock(mMutex);
    mRules.push_back(rule);
}

// The lines are parsed into a local vector, and that vector replaces the table under the lock only
// if every line parsed, so a bad line leaves the old rules in force. The hit counts of the old
// rules are dropped with them.
bool FaultTable::replace(const std::string &text, std::string &error)
{
    std::vector<FaultRule> rules;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (trim(line).empty()) continue;
        const auto r = parseFaultLine(line, error);
        if (!r) return false;
        rules.push_back(*r);
    }
    std::lock_guard lock(mMutex);
    mRules = std::move(rules);
    return true;
}

std::string FaultTable::describeAll()
{
    std::lock_guard lock(mMutex);
    std::string s;
    for (const auto &r : mRules)
        s += describe(r) + "\n";
    return s;
}

// comando is compared as given, so the caller passes it already upper-cased. A rule path matches
// either a command name exactly or a prefix of the upper-cased path: "/dati" matches "/DATI/x.jpg"
// and also "/DATIX".
bool FaultTable::matches(const FaultRule &r, const std::string &pathUpper,
                         const std::string &comando)
{
    if (r.path.empty()) return true;
    const std::string p = MUtil::UpperUtf8(r.path);
    if (!comando.empty() && p == comando) return true;
    return pathUpper.compare(0, p.size(), p) == 0;
}

// Rules are tried in table order, so an earlier rule shadows later ones for the same request. The
// copy is taken before the decrement, so the returned rule shows the count it had. A times=1 rule
// stays in the table with 0 after its one use.
std::optional<FaultRule> FaultTable::take(const std::string &path, const std::string &comando)
{
    const std::string pathUpper = MUtil::UpperUtf8(path);
    std::lock_guard lock(mMutex);
    for (auto it = mRules.begin(); it != mRules.end(); ++it) {
        if (it->mode == FaultMode::Stop || it->times == 0 || !matches(*it, pathUpper, comando))
            continue;
        FaultRule r = *it;
        if (it->times > 0) --it->times;
        return r;
    }
    return std::nullopt;
}

// Every matching Stop rule counts the request, not only the first one. The result is true once any
// rule's hits reach its arg: arg=3 reports true on the third matching request, and arg=0 reports
// true on the first.
bool FaultTable::countForStop(const std::string &path, const std::string &comando)
{
    const std::string pathUpper = MUtil::UpperUtf8(path);
    std::lock_guard lock(mMutex);
    bool stop = false;
    for (auto &r : mRules) {
        if (r.mode != FaultMode::Stop || !matches(r, pathUpper, comando)) continue;
        if (++r.hits >= r.arg) stop = true;
    }
    return stop;
}

} // namespace kxs
