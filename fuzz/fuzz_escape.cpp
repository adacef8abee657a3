// EscapeHtml over any UTF-16 text, lone surrogates included: the output is plain ASCII, its
// character references are never negative and name a whole code point for a pair, and decoding
// them gives the input back (a tab comes back as ",", the one change the rule makes).
#include "FuzzSupport.h"
#include "util/MUtil.h"

namespace {

// Decodes "&#N;", "&lt;" and "&gt;"; nullopt-like empty flag on anything else after "&".
QString decode(const QString &html, bool *ok)
{
    QString out;
    *ok = true;
    for (qsizetype i = 0; i < html.size(); ++i) {
        if (html[i] != u'&') {
            out += html[i];
            continue;
        }
        const qsizetype semi = html.indexOf(u';', i);
        if (semi < 0) {
            *ok = false;
            return out;
        }
        const QString ref = html.mid(i + 1, semi - i - 1);
        i = semi;
        if (ref == QStringLiteral("lt")) {
            out += u'<';
        } else if (ref == QStringLiteral("gt")) {
            out += u'>';
        } else if (ref.startsWith(u'#') && ref.size() > 1) {
            bool num = false;
            const uint code = ref.mid(1).toUInt(&num, 10);
            for (QChar c : ref.mid(1))
                num = num && c >= u'0' && c <= u'9'; // digits only: no sign
            if (!num || code > 0x10FFFF) {
                *ok = false;
                return out;
            }
            if (code > 0xFFFF) {
                const char32_t c32 = code;
                out += QString::fromUcs4(&c32, 1);
            } else {
                out += QChar(char16_t(code));
            }
        } else {
            *ok = false;
            return out;
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 14) return 0;
    const QString text = kxfuzz::utf16(data, size);
    const QString html = MUtil::EscapeHtml(text);

    for (QChar c : html)
        KX_FUZZ_CHECK(c.unicode() < 128);
    KX_FUZZ_CHECK(!html.contains(QStringLiteral("&#-")));
    // Nothing that could open markup, close an attribute or start a script is left as itself.
    KX_FUZZ_CHECK(!html.contains(u'<') && !html.contains(u'>') && !html.contains(u'\''));

    bool ok = false;
    const QString back = decode(html, &ok);
    KX_FUZZ_CHECK(ok);
    QString expected = text;
    expected.replace(u'\t', u',');
    KX_FUZZ_CHECK(back == expected);

    // A pair is one reference of its code point, never two of lone halves.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i].isHighSurrogate() && text[i + 1].isLowSurrogate()) {
            const QString ref = QStringLiteral("&#") +
                                QString::number(QChar::surrogateToUcs4(text[i], text[i + 1])) +
                                u';';
            KX_FUZZ_CHECK(html.contains(ref));
            break;
        }
    }
    return 0;
}
