// The classic wildcard matcher used by the search page: "*" any run of characters, "?" any one
// character, "#" any one digit, "[list]" / "[!list]" one character of / not of a list with ranges
// "a-z". A wildcard between brackets matches itself. Letter case is compared exactly.
#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace MUtil {

class LikePattern
{
public:
    // nullopt when the pattern is not valid: a "[" without its "]", or a range whose first
    // character comes after its last ("[z-a]").
    static std::optional<LikePattern> compile(QStringView pattern);

    bool matches(QStringView text) const;
    // True when every text matches ("*", "**", ...): callers may skip reading the text.
    bool matchesEverything() const { return mKind == Kind::Everything; }

private:
    enum class Op : unsigned char { Literal, Any, Digit, Set, NotSet, Star };
    struct Token
    {
        Op op;
        char16_t ch = 0;       // Literal
        unsigned setBegin = 0; // Set / NotSet: ranges [setBegin, setEnd)
        unsigned setEnd = 0;
    };
    struct Range
    {
        char16_t lo, hi;
    };
    enum class Kind : unsigned char { General, Everything, Contains, Exact };

    bool tokenMatches(const Token &t, char16_t c) const;
    // Adds the token of a bracket list's inside `list` ("[]" adds none); false when a range
    // runs backwards.
    bool addSet(QStringView list);
    // Picks the plain-text shortcut the tokens allow, if any.
    void chooseKind();

    std::vector<Token> mTokens;
    std::vector<Range> mRanges;
    Kind mKind = Kind::General;
    QString mLiteral; // Contains / Exact: the plain text between the stars
};

// Like(text, pattern): nullopt when the pattern is not valid.
std::optional<bool> Like(QStringView text, QStringView pattern);

} // namespace MUtil
