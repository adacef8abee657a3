// Font character sets from the code page, and text made safe for generated HTML pages.
#include "util/MUtil.h"
#include "util/Utf8.h"

namespace MUtil {

namespace {

// Writes `code` as a decimal numeric character reference: 8364 becomes "&#8364;".
void appendReference(QString &out, char32_t code)
{
    out += QStringLiteral("&#");
    out += QString::number(quint32(code));
    out += u';';
}

} // namespace

// A linear search of the table; a code page it does not list gives 0, the same value as the 1252
// entry.
int CodePageToCharset(int codePage)
{
    struct Entry
    {
        int codePage;
        int charset;
    };
    static constexpr Entry table[] = {
        {932, 128}, {936, 134},  {949, 129},  {950, 136},  {1250, 238}, {1251, 204},
        {1252, 0},  {1253, 161}, {1254, 162}, {1255, 177}, {1256, 178}, {1257, 186},
    };
    for (const auto &e : table)
        if (e.codePage == codePage) return e.charset;
    return 0;
}

int GetSystemCharset()
{
    return CodePageToCharset(AnsiCodePage());
}

QString EscapeHtml(const QString &text)
{
    QString out;
    // Reserves a quarter more than the input; the string still grows by itself if the escapes need
    // more.
    out.reserve(text.size() + text.size() / 4);
    EscapeHtmlWalk(
        text, [&](char c) { out += QLatin1Char(c); },
        [&](const char *s, int n) { out += QLatin1StringView(s, n); },
        [&](char32_t code) { appendReference(out, code); });
    return out;
}

QString EscapeMarkup(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // A character that has an entity is replaced by that entity, and any other character is
        // copied as it stands.
        if (const char *entity = MarkupEntity(c.unicode()))
            out += QLatin1StringView(entity);
        else
            out += c;
    }
    return out;
}

} // namespace MUtil
