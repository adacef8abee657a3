// List splitting, field reading and locale-independent number reading.
#include "util/MUtil.h"

#include "util/Blanks.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace MUtil {

namespace {

// The power of ten of the first significant digit of a number written digits[.digits]
// [e[sign]digits], the exponent saturated far beyond anything a double can hold.
long long decimalMagnitude(const char *p, const char *end)
{
    long long intDigits = 0, fracZeros = 0;
    bool significant = false;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        significant = significant || *p != '0';
        if (significant) ++intDigits;
    }
    if (p < end && *p == '.') {
        for (++p; p < end && *p >= '0' && *p <= '9'; ++p) {
            if (!significant && *p == '0') ++fracZeros;
            significant = significant || *p != '0';
        }
    }
    const long long magnitude = intDigits > 0 ? intDigits - 1 : -(fracZeros + 1);
    long long exponent = 0;
    bool negative = false;
    if (p < end && *p == 'e') {
        ++p;
        if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
        for (; p < end && *p >= '0' && *p <= '9'; ++p)
            exponent = std::min(exponent * 10 + (*p - '0'), 1000000000000LL);
    }
    return magnitude + (negative ? -exponent : exponent);
}

} // namespace

int16_t SplitToArray(const QString &text, const QString &separator, std::span<QString> list,
                     int16_t s)
{
    const qsizetype upper = qsizetype(list.size()) - 1;
    QStringView work = TrimRightBlanks(text);
    int16_t count = 0;
    if (s < 0) return 0;
    if (!separator.isEmpty() && s <= upper) {
        while (!work.isEmpty()) {
            qsizetype p = work.indexOf(separator);
            const bool found = p >= 0;
            if (!found) p = work.size();
            list[s + count] = TrimRightBlanks(work.first(p)).toString();
            work = found ? TrimLeftBlanks(work.sliced(p + separator.size())) : QStringView();
            ++count;
            if (s + count > upper) break;
        }
    }
    for (qsizetype i = s + count; i <= upper; ++i)
        list[i].clear();
    return count;
}

QString GetField(const QString &text, QChar separator, int16_t n)
{
    // Positions count from 1, as the field rule is written.
    qsizetype b = 0, c = 0;
    for (int i = 1; i <= n; ++i) {
        const qsizetype found = text.indexOf(separator, b); // search from position b + 1
        c = found >= 0 ? found + 1 : text.size() + 1;
        if (i < n) b = c;
    }
    if (b == c) return QString();
    QStringView field = QStringView(text).sliced(b, c - 1 - b);
    return TrimLeftBlanks(TrimRightBlanks(field)).toString();
}

namespace {

// The characters of a leading number: a small buffer, and a string once that is full.
class NumberChars
{
public:
    void put(char ch)
    {
        if (mSize < qsizetype(sizeof mStack)) {
            mStack[mSize++] = ch;
        } else {
            if (mHeap.empty()) mHeap.assign(mStack, sizeof mStack);
            mHeap.push_back(ch);
            ++mSize;
        }
    }
    qsizetype size() const { return mSize; }
    const char *data() const { return mHeap.empty() ? mStack : mHeap.data(); }

private:
    char mStack[128];
    std::string mHeap;
    qsizetype mSize = 0;
};

// Collects the characters of the leading number of `text` into `out`, skipping blanks, tabs and
// line feeds wherever they stand; "." is the only decimal separator. Returns how many of them
// make a valid number: 0 when it has no digit before its exponent.
qsizetype scanLeadingNumber(QStringView text, NumberChars &out)
{
    enum State { Sign, Int, Frac, ExpSign, Exp } state = Sign;
    qsizetype mantissaDigits = 0, validEnd = 0;
    for (QChar qc : text) {
        const char16_t ch = qc.unicode();
        if (ch == u' ' || ch == u'\t' || ch == u'\n') continue;
        const bool digit = ch >= u'0' && ch <= u'9';
        if (state == Sign) {
            state = Int;
            if (ch == u'+' || ch == u'-') {
                out.put(char(ch));
                continue;
            }
        }
        if (state == Int || state == Frac) {
            if (digit) {
                out.put(char(ch));
                ++mantissaDigits;
                validEnd = out.size();
                continue;
            }
            if (ch == u'.' && state == Int) {
                out.put('.');
                state = Frac;
                continue;
            }
            if ((ch == u'e' || ch == u'E') && mantissaDigits > 0) {
                out.put('e');
                state = ExpSign;
                continue;
            }
            break;
        }
        if (state == ExpSign) {
            state = Exp;
            if (ch == u'+' || ch == u'-') {
                out.put(char(ch));
                continue;
            }
        }
        if (state == Exp) {
            if (digit) {
                out.put(char(ch));
                validEnd = out.size();
                continue;
            }
            break;
        }
    }
    return mantissaDigits > 0 ? validEnd : 0;
}

} // namespace

double LeadingNumber(QStringView text)
{
    NumberChars chars;
    const qsizetype validEnd = scanLeadingNumber(text, chars);
    if (validEnd == 0) return 0.0;

    const char *begin = chars.data();
    const char *end = begin + validEnd;
    const bool negative = *begin == '-';
    if (*begin == '+' || *begin == '-') ++begin;
    double value = 0.0;
    auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Too small reads as 0, too large as infinity, which no whole-number or currency
        // conversion accepts. Which of the two is told by where the first significant digit
        // stands, not by the sign of the exponent: "1000…0e-5" with 400 zeros is too large.
        value = decimalMagnitude(begin, end) > 0 ? HUGE_VAL : 0.0;
    }
    return negative ? -value : value;
}

double RoundHalfEven(double v)
{
    if (!std::isfinite(v)) return v;
    const double r = std::round(v); // halves away from zero
    if (std::fabs(v - std::trunc(v)) == 0.5) return 2.0 * std::round(v / 2.0);
    return r;
}

std::optional<int16_t> ToInt16(double v)
{
    const double r = RoundHalfEven(v);
    if (!(r >= -32768.0 && r <= 32767.0)) return std::nullopt;
    return int16_t(r);
}

std::optional<int32_t> ToInt32(double v)
{
    const double r = RoundHalfEven(v);
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) return std::nullopt;
    return int32_t(r);
}

int32_t WholeNumber(QStringView text)
{
    return ToInt32(LeadingNumber(text)).value_or(0);
}

std::optional<Currency> Currency::fromDouble(double v)
{
    const double scaled = RoundHalfEven(v * 10000.0);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (!(scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0)) return std::nullopt;
    return Currency{int64_t(scaled)};
}

} // namespace MUtil
