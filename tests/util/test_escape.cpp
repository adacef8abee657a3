// Character sets from code pages, and text made safe for generated pages.
#include "util/MUtil.h"

#include <gtest/gtest.h>

using namespace MUtil;

// Listed code pages map to their charset numbers. Anything else, including 0 and negatives, gives
// 0.
TEST(Charset, CodePageTable)
{
    const std::pair<int, int> cases[] = {
        {932, 128}, {936, 134},  {949, 129},  {950, 136},  {1250, 238}, {1251, 204},
        {1252, 0},  {1253, 161}, {1254, 162}, {1255, 177}, {1256, 178}, {1257, 186},
        {1258, 0},  {65001, 0},  {0, 0},      {-1, 0},
    };
    for (const auto &[cp, cs] : cases)
        EXPECT_EQ(CodePageToCharset(cp), cs) << cp;
}

// The environment variable takes the place of the system setting. Numeric values give the same
// results as the table, and the name "GBK" is accepted as well.
TEST(Charset, FromTheSystemCodePage)
{
    const std::pair<const char *, int> cases[] = {
        {"932", 128}, {"1252", 0}, {"1258", 0}, {"1251", 204}, {"GBK", 134},
    };
    for (const auto &[setting, cs] : cases) {
        qputenv("KESTRIX_CODEPAGE", setting);
        EXPECT_EQ(GetSystemCharset(), cs) << setting;
    }
    qunsetenv("KESTRIX_CODEPAGE");
    EXPECT_EQ(GetSystemCharset(), 0); // UTF-8 is not in the table
}

// ASCII letters, digits, space and the listed punctuation pass unchanged. Markup and path signs,
// braces, "~", DEL and all non-ASCII become decimal references, and a valid surrogate pair becomes
// a single reference.
TEST(EscapeHtml, Rules)
{
    const std::pair<QString, QString> cases[] = {
        {"", ""},
        {"<b>word</b>", "&lt;b&gt;word&lt;&#47;b&gt;"},
        {"a\tb", "a&#44;b"},
        {"a\r\nb", "a&#13;&#10;b"},
        {QString(QChar(27)), "&#27;"},
        {"{x}", "{x&#125;"},
        {"|&'", "&#124;&#38;&#39;"},
        {"#\\/[]^?", "&#35;&#92;&#47;&#91;&#93;&#94;&#63;"},
        {"~" + QString(QChar(127)), "&#126;&#127;"},
        {"\"quoted\"; 50%", "\"quoted\"; 50%"},
        {"Abc 123 !$()*+,-.:=@_`", "Abc 123 !$()*+,-.:=@_`"},
        {QString::fromUtf8("°§çàòè"), "&#176;&#167;&#231;&#224;&#242;&#232;"},
        {QString::fromUtf8("Жук 螺"), "&#1046;&#1091;&#1082; &#34746;"},
        {QString(QChar(0xFFFD)) + QChar(0x8000), "&#65533;&#32768;"},
        {QString(QChar(1)) + QChar(31), QString(QChar(1)) + QChar(31)},
        // A surrogate pair is one character: one reference of the whole code point.
        {QString::fromUtf8("\U0001F527x"), "&#128295;x"},
        // A lone surrogate keeps the reference of its code unit.
        {QString(QChar(0xD800)) + "a", "&#55296;a"},
        {QString(QChar(0xDC00)), "&#56320;"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(EscapeHtml(in), out) << in.toStdString();
}

// Checks all 65536 code units: the output is pure ASCII with no negative reference. From 125 up,
// each unit is exactly "&#N;", e.g. 0xFFFD gives "&#65533;".
TEST(EscapeHtml, EveryCodeUnitGivesPlainAsciiWithoutSigns)
{
    for (int c = 0; c <= 0xFFFF; ++c) {
        const QString out = EscapeHtml(QString(QChar(char16_t(c))));
        for (const QChar ch : out)
            ASSERT_LT(ch.unicode(), 128) << c;
        // A negative number would appear if units of 0x8000 and above were read as signed, which
        // the 0x8000 case above also covers.
        ASSERT_FALSE(out.startsWith("&#-")) << c;
        if (c > 124) {
            ASSERT_EQ(out, "&#" + QString::number(c) + ";");
        }
    }
}
