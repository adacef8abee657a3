/*
 * Checks the splitting and numeric helpers: how SplitToArray fills a fixed array, how GetField
 * picks one field, how LeadingNumber reads the number at the start of a text under two locales,
 * and how integer and currency conversions round halves and reject values out of range. Each
 * table-driven loop reports the failing input with the assertion.
 */
#include "util/MUtil.h"

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cmath>
#include <limits>

using namespace MUtil;

TEST(SplitToArray, Cases)
{
    struct Case
    {
        QString text;
        int count;
        std::vector<QString> pieces;
    } cases[] = {
        {"a|b|c", 3, {"a", "b", "c"}},
        {"a||b|", 3, {"a", "", "b"}},
        {"  a | b  ", 2, {"  a", "b"}},
        {"", 0, {}},
        {"   ", 0, {}},
        {"|", 1, {""}},
    };
    for (const auto &c : cases) {
        // Pre-filling with "junk" lets the inner loop prove that every one of the 201 slots past
        // the pieces is emptied, not only the slots written.
        std::array<QString, 201> list;
        list.fill("junk");
        EXPECT_EQ(SplitToArray(c.text, "|", list, 0), c.count) << c.text.toStdString();
        for (size_t i = 0; i < list.size(); ++i) {
            const QString want = i < c.pieces.size() ? c.pieces[i] : QString();
            EXPECT_EQ(list[i], want) << c.text.toStdString() << " index " << i;
        }
    }
}

TEST(SplitToArray, CapacityAndEmptySeparator)
{
    QStringList parts;
    for (int i = 0; i < 150; ++i)
        parts << QString::number(i);
    // 150 numbers into 101 slots returns 101 and the last slot holds just "100", so the extra
    // pieces are dropped rather than joined onto it.
    std::array<QString, 101> list;
    EXPECT_EQ(SplitToArray(parts.join(','), ",", list, 0), 101);
    EXPECT_EQ(list[100], "100");

    // Refilled so the empty-separator call can be seen to clear the array while returning 0.
    list.fill("x");
    EXPECT_EQ(SplitToArray("a,b", "", list, 0), 0);
    EXPECT_TRUE(list[0].isEmpty());
}

TEST(GetField, Cases)
{
    // n counts from 1, and fields are trimmed: " 5 ; 7 " field 2 is "7", while 0, a field past the
    // end or an empty field such as the middle of "a;;c" gives "".
    struct Case
    {
        QString text;
        int n;
        QString want;
    } cases[] = {
        {"12.5;7", 1, "12.5"}, {"12.5;7", 2, "7"}, {"12.5;7", 3, ""}, {" 5 ; 7 ", 2, "7"},
        {"5", 2, ""},          {"5", 1, "5"},      {"5", 0, ""},      {";7", 1, ""},
        {"", 1, ""},           {"a;;c", 2, ""},    {"a;;c", 3, "c"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetField(c.text, u';', c.n), c.want) << c.text.toStdString() << " " << c.n;
}

TEST(LeadingNumber, Cases)
{
    // Reading stops where a number cannot go on ("12,5" is 12, "1.234.56" is 1.234), whitespace is
    // skipped ("1 2" is 12), and a bare exponent is ignored ("2E" is 2).
    struct Case
    {
        const char *text;
        double want;
    } cases[] = {
        {"12.5", 12.5},      {"1 2", 12},         {"12,5", 12},
        {"1.234.56", 1.234}, {"-3", -3},          {"2E3", 2000},
        {"2e-1", 0.2},       {"abc", 0},          {"", 0},
        {"+7", 7},           {".5", 0.5},         {"-", 0},
        {"2E", 2},           {"\t 4\n2", 42},     {"--3", 0},
        {"3abc", 3},         {"1e400", HUGE_VAL}, {"1e-400", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LeadingNumber(QString::fromUtf8(c.text)), c.want) << c.text;

    // The same under a locale whose decimal separator is a comma.
    const char *it = std::setlocale(LC_ALL, "it_IT.UTF-8");
    // The same table must pass under a comma-decimal locale; setlocale returns null if that locale
    // is missing, and the message then shows nothing.
    for (const auto &c : cases)
        EXPECT_EQ(LeadingNumber(QString::fromUtf8(c.text)), c.want)
            << c.text << " " << (it ? it : "");
    // Restores the C locale so later tests in this process are unaffected.
    std::setlocale(LC_ALL, "C");
}

TEST(Rounding, HalvesToEven)
{
    EXPECT_EQ(RoundHalfEven(2.5), 2);
    EXPECT_EQ(RoundHalfEven(3.5), 4);
    EXPECT_EQ(RoundHalfEven(-2.5), -2);
    EXPECT_EQ(RoundHalfEven(4.4), 4);
    // ToInt16 rounds the same way, then rejects NaN and results past 16 bits: 32767.6 rounds to
    // 32768 and fails, -32768.4 rounds to -32768 and fits.
    EXPECT_EQ(ToInt16(4.5).value(), 4);
    EXPECT_EQ(ToInt16(5.5).value(), 6);
    EXPECT_FALSE(ToInt16(32767.6).has_value());
    EXPECT_FALSE(ToInt16(std::nan("")).has_value());
    EXPECT_EQ(ToInt16(-32768.4).value(), -32768);
    EXPECT_EQ(WholeNumber(u" 59"), 59);
    EXPECT_EQ(WholeNumber(u"1e300"), 0);
}

TEST(Currency, FourDecimalsAndRange)
{
    // tenThousandths is the amount times 10000: 12.5 gives 125000, -1.23456 rounds to -12346.
    EXPECT_EQ(Currency::fromDouble(12.5)->tenThousandths, 125000);
    EXPECT_EQ(Currency::fromDouble(0.00005)->tenThousandths, 0); // half to even
    EXPECT_EQ(Currency::fromDouble(-1.23456)->tenThousandths, -12346);
    EXPECT_TRUE(Currency::fromDouble(922337203685477.0).has_value());
    EXPECT_FALSE(Currency::fromDouble(1e15).has_value());
    EXPECT_FALSE(Currency::fromDouble(-1e15).has_value());
    EXPECT_FALSE(Currency::fromDouble(HUGE_VAL).has_value());
    EXPECT_FALSE(Currency::fromDouble(std::nan("")).has_value());
}
