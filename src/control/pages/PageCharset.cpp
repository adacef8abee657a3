/*
 * Turns template bytes into text and marks generated pages as UTF-8. DecodePageTemplate decides by
 * byte-order mark, then by the meta charset DeclaredCharset finds, then by an inherited name, then
 * by the system code page. DeclaredCharset and DeclareUtf8 share two compiled patterns: metaTag
 * finds each meta tag, and charsetValue finds the name inside one.
 */
#include "control/pages/PageCharset.h"

#include "util/MUtil.h"
#include "util/TextCodec.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

namespace kx::pages {

namespace {

// The pattern is built once on the first call, then reused by every scan of either function.
const QRegularExpression &metaTag()
{
    static const QRegularExpression re(QStringLiteral("<meta\\b[^>]*>"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// The charset value inside a meta tag: charset="x" or content="text/html; charset=x".
const QRegularExpression &charsetValue()
{
    // Group 2 holds only the name, so DeclareUtf8 can replace it while the quote and prefix in
    // group 1 stay as written.
    static const QRegularExpression re(
        QStringLiteral("(charset\\s*=\\s*[\"']?\\s*)([^\"'\\s;>/]+)"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

} // namespace

QByteArray DeclaredCharset(const QByteArray &bytes)
{
    // Latin-1 turns each byte into one character, so any bytes decode and the scan needs no
    // charset. A tag running past byte 1024 is not matched.
    const QString head = QString::fromLatin1(bytes.first(qMin<qsizetype>(bytes.size(), 1024)));
    auto tags = metaTag().globalMatch(head);
    while (tags.hasNext()) {
        const QRegularExpressionMatch m = charsetValue().match(tags.next().captured(0));
        if (m.hasMatch()) return m.captured(2).toLatin1();
    }
    return {};
}

QString DecodePageTemplate(const QByteArray &bytes, const QByteArray &inherited)
{
    // A byte-order mark decides before any meta tag, and it is dropped from the text.
    if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.sliced(3));
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder dec(bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE
                                                        : QStringConverter::Utf16BE);
        return dec.decode(bytes.sliced(2));
    }
    QByteArray name = DeclaredCharset(bytes);
    if (name.isEmpty()) name = inherited;
    if (!name.isEmpty()) {
        const QByteArray upper = name.toUpper();
        // A page whose bytes were found by an 8-bit scan is no UTF-16 page, whatever it says.
        int cp = (upper.startsWith("UTF-16") || upper.startsWith("UTF-32"))
                     ? 65001
                     : MUtil::CodePageFromCodeset(name);
        // A code page MUtil knows decodes the bytes. Otherwise Qt's decoder is tried by name, and
        // an unknown name falls through to the system code page.
        if (cp != 0) return MUtil::DecodeCodePage(bytes, cp);
        QStringDecoder dec(name.constData());
        if (dec.isValid()) return dec.decode(bytes);
    }
    return MUtil::DecodeAnsi(bytes);
}

QByteArray ReadPageBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = f.readAll();
    // A read error gives an empty result, as a missing file does, never a partial template.
    return f.error() == QFileDevice::NoError ? bytes : QByteArray();
}

QString ReadPageTemplate(const QString &path)
{
    return DecodePageTemplate(ReadPageBytes(path));
}

QString DeclareUtf8(const QString &page)
{
    if (page.isEmpty()) return page; // a missing template stays an empty page
    QString out;
    out.reserve(page.size() + 32);
    bool declared = false;
    qsizetype from = 0;
    auto tags = metaTag().globalMatch(page);
    while (tags.hasNext()) {
        const QRegularExpressionMatch tag = tags.next();
        const QRegularExpressionMatch cs = charsetValue().match(tag.captured(0));
        if (!cs.hasMatch()) continue;
        // The name's place in the page is the tag's start plus the name's place in the tag: 100 +
        // 15 = 115.
        const qsizetype valueAt = tag.capturedStart(0) + cs.capturedStart(2);
        out += QStringView(page).sliced(from, valueAt - from);
        out += QStringLiteral("utf-8");
        // Copying resumes after the old name, so every charset tag is rewritten:
        // charset=windows-1252 becomes charset=utf-8.
        from = valueAt + cs.capturedLength(2);
        declared = true;
    }
    out += QStringView(page).sliced(from);
    if (declared) return out;

    // None: one goes first in the head, else after the document type, else at the very top.
    const QString meta = QStringLiteral("<meta charset=\"utf-8\">");
    for (const char *pattern : {"<head\\b[^>]*>", "<html\\b[^>]*>", "<!doctype\\b[^>]*>"}) {
        const QRegularExpression re(QString::fromLatin1(pattern),
                                    QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch m = re.match(out);
        if (m.hasMatch()) return out.insert(m.capturedEnd(0), meta);
    }
    return meta + out;
}

} // namespace kx::pages
