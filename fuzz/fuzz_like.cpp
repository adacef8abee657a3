// The search page's wildcard matcher against a plain dynamic-programming matcher of the same
// pattern language, so the quick paths ("*text*", plain text, star backtracking) cannot drift.
#include "FuzzSupport.h"
#include "util/Like.h"

#include <optional>
#include <vector>

namespace {

struct Elem
{
    enum Kind { Lit, Any, Digit, Set, NotSet, Star } kind = Lit;
    char16_t ch = 0;
    std::vector<std::pair<char16_t, char16_t>> ranges;
};

Elem elem(Elem::Kind kind, char16_t ch = 0)
{
    Elem e;
    e.kind = kind;
    e.ch = ch;
    return e;
}

// "[]" stands for nothing; "[!...]" with more than the "!" negates; "a-z" is a range, except at
// the list's end; a range backwards makes the pattern invalid, so does a "[" without "]".
std::optional<std::vector<Elem>> parse(const QString &p)
{
    std::vector<Elem> out;
    for (qsizetype i = 0; i < p.size(); ++i) {
        const char16_t c = p[i].unicode();
        if (c == u'*') {
            out.push_back(elem(Elem::Star));
        } else if (c == u'?') {
            out.push_back(elem(Elem::Any));
        } else if (c == u'#') {
            out.push_back(elem(Elem::Digit));
        } else if (c == u'[') {
            const qsizetype close = p.indexOf(u']', i + 1);
            if (close < 0) return std::nullopt;
            QString list = p.mid(i + 1, close - i - 1);
            i = close;
            if (list.isEmpty()) continue;
            Elem e = elem(Elem::Set);
            if (list.size() > 1 && list[0] == u'!') {
                e.kind = Elem::NotSet;
                list = list.mid(1);
            }
            for (qsizetype k = 0; k < list.size(); ++k) {
                if (k + 2 < list.size() && list[k + 1] == u'-') {
                    if (list[k + 2] < list[k]) return std::nullopt;
                    e.ranges.push_back({list[k].unicode(), list[k + 2].unicode()});
                    k += 2;
                } else {
                    e.ranges.push_back({list[k].unicode(), list[k].unicode()});
                }
            }
            out.push_back(e);
        } else {
            out.push_back(elem(Elem::Lit, c));
        }
    }
    return out;
}

bool one(const Elem &e, char16_t c)
{
    switch (e.kind) {
    case Elem::Lit:
        return c == e.ch;
    case Elem::Any:
        return true;
    case Elem::Digit:
        return c >= u'0' && c <= u'9';
    case Elem::Set:
    case Elem::NotSet: {
        bool in = false;
        for (const auto &[lo, hi] : e.ranges)
            in = in || (c >= lo && c <= hi);
        return in != (e.kind == Elem::NotSet);
    }
    case Elem::Star:
        break;
    }
    return false;
}

bool refMatch(const std::vector<Elem> &p, const QString &t)
{
    // can[j]: the pattern read so far matches the first j characters.
    std::vector<char> can(size_t(t.size()) + 1, 0), next(can.size());
    can[0] = 1;
    for (const Elem &e : p) {
        std::fill(next.begin(), next.end(), 0);
        if (e.kind == Elem::Star) {
            char any = 0;
            for (size_t j = 0; j < can.size(); ++j)
                next[j] = any = any || can[j];
        } else {
            for (size_t j = 0; j + 1 < can.size(); ++j)
                next[j + 1] = can[j] && one(e, t[qsizetype(j)].unicode());
        }
        can.swap(next);
    }
    return can.back();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096) return 0;
    const QStringList p = kxfuzz::parts(data, size, 2);
    const QString &pattern = p[0];
    const QString &text = p[1];

    const auto compiled = MUtil::LikePattern::compile(pattern);
    const auto ref = parse(pattern);
    KX_FUZZ_CHECK(compiled.has_value() == ref.has_value());
    if (!compiled) return 0;
    const bool expected = refMatch(*ref, text);
    KX_FUZZ_CHECK(compiled->matches(text) == expected);
    KX_FUZZ_CHECK(MUtil::Like(text, pattern) == std::optional<bool>(expected));
    if (compiled->matchesEverything()) KX_FUZZ_CHECK(expected);
    // The same pattern framed by stars, as the search page builds it, finds the text inside
    // any surroundings.
    const auto framed = MUtil::LikePattern::compile(u'*' + pattern + u'*');
    KX_FUZZ_CHECK(framed.has_value());
    if (expected) KX_FUZZ_CHECK(framed->matches(QStringLiteral("x") + text + QStringLiteral("y")));
    return 0;
}
