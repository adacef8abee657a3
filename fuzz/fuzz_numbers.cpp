// The list and number rules against a plain reading of their definitions: SplitToArray and
// GetField piece by piece, LeadingNumber against the C library's reader, and the whole-number
// and currency conversions (halves to even, out of range refused rather than wrapped).
#include "FuzzSupport.h"
#include "util/MUtil.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

QString trimRight(QString s)
{
    while (s.endsWith(u' '))
        s.chop(1);
    return s;
}

QString trimLeft(QString s)
{
    qsizetype i = 0;
    while (i < s.size() && s[i] == u' ')
        ++i;
    return s.mid(i);
}

int refSplit(const QString &text, const QString &sep, std::array<QString, 8> &list)
{
    QString work = trimRight(text);
    int count = 0;
    const int upper = int(list.size()) - 1;
    if (!sep.isEmpty()) {
        while (!work.isEmpty()) {
            qsizetype p = work.indexOf(sep);
            if (p < 0) p = work.size();
            list[count] = trimRight(work.left(p));
            work = trimLeft(work.mid(p + sep.size()));
            ++count;
            if (count > upper) break;
        }
    }
    for (int i = count; i <= upper; ++i)
        list[i].clear();
    return count;
}

QString refField(const QString &text, QChar sep, int n)
{
    qsizetype b = 0, c = 0; // positions from 1
    for (int i = 1; i <= n; ++i) {
        const qsizetype f = text.indexOf(sep, b);
        c = f >= 0 ? f + 1 : text.size() + 1;
        if (i < n) b = c;
    }
    if (b == c) return {};
    return trimLeft(trimRight(text.mid(b, c - 1 - b)));
}

double refLeading(const QString &text)
{
    std::string s;
    for (QChar c : text) {
        if (c == u' ' || c == u'\t' || c == u'\n') continue;
        if (c.unicode() > 127) break;
        s.push_back(char(c.unicode()));
    }
    // The form: sign, digits, "." digits, exponent; strtod reads more (hex, inf, nan): cut first.
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
        ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
            ++i, ++digits;
    }
    if (digits == 0) return 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        const size_t expStart = j;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))
            ++j;
        if (j > expStart) i = j;
    }
    return std::strtod(s.substr(0, i).c_str(), nullptr);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // LeadingNumber must not depend on the locale: run under one whose decimal mark is ",".
    std::setlocale(LC_ALL, "it_IT.UTF-8");
    std::setlocale(LC_NUMERIC, "C"); // the reference reader needs the C form
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 14) return 0;
    const QStringList p = kxfuzz::parts(data, size, 3);
    const QString &text = p[0];
    const QString sep = p[1].left(3);
    const int16_t n = p[2].isEmpty() ? 1 : int16_t(p[2].at(0).unicode() % 12) - 1;

    std::array<QString, 8> list, ref;
    list.fill(QStringLiteral("stale"));
    const int16_t count = MUtil::SplitToArray(text, sep, list);
    KX_FUZZ_CHECK(count == refSplit(text, sep, ref));
    KX_FUZZ_CHECK(list == ref);

    if (!sep.isEmpty())
        KX_FUZZ_CHECK(MUtil::GetField(text, sep.at(0), n) == refField(text, sep.at(0), n));

    const double v = MUtil::LeadingNumber(text);
    const double r = refLeading(text);
    // Numbers below the smallest normal double may read as 0; everything else exactly.
    KX_FUZZ_CHECK(v == r || (std::fabs(v) < 2.3e-308 && std::fabs(r) < 2.3e-308));

    const double rounded = MUtil::RoundHalfEven(v);
    if (std::isfinite(v)) {
        KX_FUZZ_CHECK(std::fabs(rounded - v) <= 0.5);
        if (std::fabs(rounded - v) == 0.5) KX_FUZZ_CHECK(std::fmod(rounded, 2.0) == 0.0);
    }
    if (const auto i16 = MUtil::ToInt16(v))
        KX_FUZZ_CHECK(double(*i16) == rounded);
    else
        KX_FUZZ_CHECK(!(rounded >= -32768.0 && rounded <= 32767.0));
    if (const auto i32 = MUtil::ToInt32(v))
        KX_FUZZ_CHECK(double(*i32) == rounded && MUtil::WholeNumber(text) == *i32);
    else
        KX_FUZZ_CHECK(MUtil::WholeNumber(text) == 0);
    if (const auto c = MUtil::Currency::fromDouble(v))
        KX_FUZZ_CHECK(std::fabs(c->toDouble() - v) <= 0.00005 + std::fabs(v) * 1e-15 + 1e-12);
    else
        KX_FUZZ_CHECK(!(std::fabs(v) < 9.2e14));
    return 0;
}
