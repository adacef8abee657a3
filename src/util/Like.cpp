/*
 * Compiles a wildcard pattern once into a list of tokens and then matches texts against it.
 * compile walks the pattern character by character: runs of stars fold into one, and each bracket
 * list becomes a Set or NotSet token whose ranges sit in the shared mRanges vector, found by
 * index. chooseKind then looks for a plain-text shortcut (everything, substring or exact), so that
 * matches only walk the tokens when none applies. Like compiles the pattern and matches it in a
 * single call.
 */
#include "util/Like.h"

namespace MUtil {

std::optional<LikePattern> LikePattern::compile(QStringView pattern)
{
    LikePattern p;
    const qsizetype n = pattern.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = pattern[i].unicode();
        switch (c) {
        case u'*':
            // Consecutive stars fold into one token, so "**" is still seen as Everything and
            // "a**b" gives three tokens.
            if (p.mTokens.empty() || p.mTokens.back().op != Op::Star)
                p.mTokens.push_back({Op::Star});
            break;
        case u'?':
            p.mTokens.push_back({Op::Any});
            break;
        case u'#':
            p.mTokens.push_back({Op::Digit});
            break;
        case u'[': {
            // The first "]" after the "[" closes the list, so "[]]" is an empty list followed by a
            // literal "]".
            const qsizetype close = pattern.indexOf(u']', i + 1);
            if (close < 0) return std::nullopt;
            QStringView list = pattern.sliced(i + 1, close - i - 1);
            i = close;
            if (!p.addSet(list)) return std::nullopt;
            break;
        }
        default:
            p.mTokens.push_back({Op::Literal, c});
            break;
        }
    }

    p.chooseKind();
    return p;
}

bool LikePattern::addSet(QStringView list)
{
    if (list.isEmpty()) return true; // "[]" stands for nothing at all
    bool negate = false;
    // The size check keeps "[!]" as the list holding "!" alone, which then becomes the literal
    // "!".
    if (list.size() > 1 && list[0] == u'!') {
        negate = true;
        list = list.sliced(1);
    }
    Token t{negate ? Op::NotSet : Op::Set};
    t.setBegin = unsigned(mRanges.size());
    for (qsizetype k = 0; k < list.size(); ++k) {
        const char16_t lo = list[k].unicode();
        // A "-" at the start or end of the list stands for itself: "[a-]" gives the ranges a and
        // "-".
        if (k + 2 < list.size() && list[k + 1] == u'-') {
            const char16_t hi = list[k + 2].unicode();
            if (hi < lo) return false;
            mRanges.push_back({lo, hi});
            k += 2;
        } else {
            mRanges.push_back({lo, lo});
        }
    }
    t.setEnd = unsigned(mRanges.size());
    // A list of one character ("[*]") is that character itself.
    if (!negate && t.setEnd - t.setBegin == 1 && mRanges[t.setBegin].lo == mRanges[t.setBegin].hi) {
        t.op = Op::Literal;
        t.ch = mRanges[t.setBegin].lo;
    }
    mTokens.push_back(t);
    return true;
}

void LikePattern::chooseKind()
{
    // Most searches are "*text*": answer those with a plain substring search.
    const auto &tk = mTokens;
    auto literalsOnly = [&](size_t from, size_t to) {
        for (size_t k = from; k < to; ++k)
            if (tk[k].op != Op::Literal) return false;
        return true;
    };
    auto literalText = [&](size_t from, size_t to) {
        QString s;
        s.reserve(qsizetype(to - from));
        for (size_t k = from; k < to; ++k)
            s.append(QChar(tk[k].ch));
        return s;
    };
    // An empty pattern has no tokens, so it falls through to Exact with "" and matches only empty
    // text.
    if (tk.size() == 1 && tk[0].op == Op::Star) {
        mKind = Kind::Everything;
    } else if (tk.size() >= 2 && tk.front().op == Op::Star && tk.back().op == Op::Star &&
               literalsOnly(1, tk.size() - 1)) {
        mKind = Kind::Contains;
        mLiteral = literalText(1, tk.size() - 1);
    } else if (literalsOnly(0, tk.size())) {
        mKind = Kind::Exact;
        mLiteral = literalText(0, tk.size());
    }
}

bool LikePattern::tokenMatches(const Token &t, char16_t c) const
{
    switch (t.op) {
    case Op::Literal:
        return c == t.ch;
    case Op::Any:
        return true;
    case Op::Digit:
        return c >= u'0' && c <= u'9';
    case Op::Set:
    case Op::NotSet: {
        bool in = false;
        for (unsigned k = t.setBegin; k < t.setEnd && !in; ++k)
            in = c >= mRanges[k].lo && c <= mRanges[k].hi;
        // Comparing with the NotSet flag inverts the membership test for "[!list]".
        return in != (t.op == Op::NotSet);
    }
    case Op::Star:
        break;
    }
    return false;
}

bool LikePattern::matches(QStringView text) const
{
    switch (mKind) {
    case Kind::Everything:
        return true;
    case Kind::Contains:
        return text.contains(mLiteral);
    case Kind::Exact:
        return text == mLiteral;
    case Kind::General:
        break;
    }
    // Every token but "*" takes exactly one character, so the usual backtrack to the last star
    // is complete.
    const size_t n = size_t(text.size());
    const size_t m = mTokens.size();
    size_t t = 0, p = 0;
    size_t starP = size_t(-1), starT = 0;
    while (t < n) {
        if (p < m && mTokens[p].op == Op::Star) {
            starP = ++p;
            starT = t;
        } else if (p < m && tokenMatches(mTokens[p], text[qsizetype(t)].unicode())) {
            ++p;
            ++t;
        } else if (starP != size_t(-1)) {
            p = starP;
            t = ++starT;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest of the text, so "a*" matches "a".
    while (p < m && mTokens[p].op == Op::Star)
        ++p;
    return p == m;
}

std::optional<bool> Like(QStringView text, QStringView pattern)
{
    const auto p = LikePattern::compile(pattern);
    if (!p) return std::nullopt;
    return p->matches(text);
}

} // namespace MUtil
