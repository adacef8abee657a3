// The shared text rules on bytes: they answer as the viewer's rules on QString do.
#include "util/MUtil.h"
#include "util/TextCodec.h"
#include "util/Utf8.h"

#include <QString>
#include <QUrl>

#include <gtest/gtest.h>

using namespace MUtil;

TEST(Utf8, ValidityFollowsTheStandard)
{
    const struct
    {
        const char *what;
        std::string bytes;
        bool valid;
    } cases[] = {
        {"empty", "", true},
        {"ASCII longer than one word", "0123456789abcdefghij", true},
        {"two, three and four bytes", "\xC3\xA8 \xE2\x82\xAC \xF0\x9F\x94\xA7", true},
        {"highest code point", "\xF4\x8F\xBF\xBF", true},
        {"NUL is a character", std::string("a\0b", 3), true},
        {"lone continuation byte", "a\x80", false},
        {"windows-1252 letter after a word of ASCII", "abcdefgh\xE8", false},
        {"cut short at the end", "abc\xE2\x82", false},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(IsUtf8(c.bytes), c.valid) << c.what;
        // Qt's strict decoder is the viewer's judge of the same bytes.
        EXPECT_EQ(QString::fromUtf8(c.bytes).toUtf8().toStdString() == c.bytes, c.valid) << c.what;
    }
}

TEST(Utf8, Windows1252BytesBecomeTheViewersCharacters)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    EXPECT_EQ(QString::fromStdString(Cp1252ToUtf8(all)), Decode1252(QByteArrayView(all)));

    // AsUtf8: a byte order mark goes, valid UTF-8 stays, anything else is windows-1252.
    EXPECT_EQ(AsUtf8("\xEF\xBB\xBFPi\xC3\xB9"), "Pi\xC3\xB9");
    EXPECT_EQ(AsUtf8("Pi\xC3\xB9"), "Pi\xC3\xB9");
    EXPECT_EQ(AsUtf8("Pi\xF9 \x80"), "Pi\xC3\xB9 \xE2\x82\xAC");
}

TEST(Utf8, UpperCaseIsTheViewers)
{
    for (const char *s : {"d100.jpg",
                          "vite \xC3\xA8 stra\xC3\x9F"
                          "e",
                          "\xC7\x86x", "\xCE\xB1\xCF\x82"}) {
        EXPECT_EQ(QString::fromStdString(UpperUtf8(s)), QString::fromUtf8(s).toUpper()) << s;
    }
    EXPECT_EQ(UpperUtf8("ab\xE8"), "ab\xE8"); // not UTF-8: kept as it is
}

TEST(Utf8, PercentCodingAndEscaping)
{
    const struct
    {
        std::string in;
        bool plus;
        std::string out;
    } decoded[] = {
        {"%41%62c", false, "Abc"},
        {"%c3%A8", false, "\xC3\xA8"},
        {"a+b%2B", true, "a b+"},
        {"a+b", false, "a+b"},
        {"%00x", false, std::string("\0x", 2)},
        {"%4", false, "%4"}, // cut short
        {"x%", false, "x%"}, // at the end
        {"%zz%4g", false, "%zz%4g"},
        {"%%41", false, "%A"},
        {"a%41", false, "aA"}, // the last escape of the text
    };
    for (const auto &c : decoded)
        EXPECT_EQ(PercentDecode(c.in, c.plus), c.out) << c.in;

    std::string all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    const std::string encoded = PercentEncode(all);
    EXPECT_EQ(encoded.find_first_not_of(
                  "%0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_.~"),
              std::string::npos);
    EXPECT_EQ(PercentDecode(encoded, true), all);
    // The viewer decodes the server's links, and the server the viewer's requests.
    EXPECT_EQ(QUrl::fromPercentEncoding(QByteArray::fromStdString(encoded)),
              QString::fromUtf8(PercentDecode(encoded, false)));
    EXPECT_EQ(PercentDecode(QUrl::toPercentEncoding(QString::fromLatin1(all)).toStdString(), false),
              QString::fromLatin1(all).toUtf8().toStdString());
    EXPECT_EQ(PercentEncode("A..B.jpg"), "A..B.jpg");
    EXPECT_EQ(PercentEncode("a b/c+"), "a%20b%2Fc%2B");

    const std::string markup = "<a href=\"x\">Tom's & co \xC3\xA8</a>";
    EXPECT_EQ(EscapeMarkup(markup),
              "&lt;a href=&quot;x&quot;&gt;Tom&#39;s &amp; co \xC3\xA8&lt;/a&gt;");
    // The pages the viewer builds escape alike.
    EXPECT_EQ(EscapeMarkup(QString::fromStdString(markup)).toStdString(), EscapeMarkup(markup));
}
