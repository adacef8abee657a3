#include "control/data/XmlText.h"

#include "util/TextCodec.h"
#include "util/Utf8.h"

#include <QFile>
#include <QStringDecoder>

namespace kx::xml {

namespace {

// Straight from windows-1252 bytes to UTF-8, without a text in between: the code page most
// catalogues made on Windows are in costs little more than a copy.
QByteArray utf8Of1252(QByteArrayView bytes)
{
    const std::string_view in(bytes.data(), size_t(bytes.size()));
    QByteArray out(qsizetype(MUtil::Utf8LengthOf1252(in)), Qt::Uninitialized);
    MUtil::Write1252AsUtf8(in, out.data());
    return out;
}

QByteArray folded(const QByteArray &name)
{
    QByteArray n = name.trimmed().toUpper();
    n.replace('-', "").replace('_', "");
    return n;
}

// Names read with the windows-1252 table: Windows writes these names over windows-1252 text,
// and the table is a superset of Latin-1 and ASCII, so nothing a true Latin-1 text holds is lost.
bool is1252(const QByteArray &f)
{
    return f == "WINDOWS1252" || f == "CP1252" || f == "ISO88591" || f == "LATIN1" || f == "L1" ||
           f == "USASCII" || f == "ASCII" || f == "IBM819" || f == "CP819";
}

// The value of `encoding` in an XML declaration at the start of 8-bit text; "" when none.
QByteArray declaredName(QByteArrayView text)
{
    if (!text.startsWith("<?xml")) return {};
    const QByteArrayView head = text.first(qMin<qsizetype>(text.size(), 1024));
    const qsizetype end = head.indexOf("?>");
    const QByteArrayView decl = head.first(end < 0 ? head.size() : end);
    qsizetype at = decl.indexOf("encoding");
    if (at < 0) return {};
    at += 8;
    auto skipBlanks = [&] {
        while (at < decl.size() &&
               (decl[at] == ' ' || decl[at] == '\t' || decl[at] == '\r' || decl[at] == '\n'))
            ++at;
    };
    skipBlanks();
    if (at >= decl.size() || decl[at] != '=') return {};
    ++at;
    skipBlanks();
    if (at >= decl.size() || (decl[at] != '"' && decl[at] != '\'')) return {};
    const char quote = decl[at++];
    const qsizetype close = decl.indexOf(quote, at);
    if (close < 0) return {};
    return decl.sliced(at, close - at).toByteArray();
}

} // namespace

Encoding SniffEncoding(QByteArrayView b)
{
    auto at = [&](qsizetype i) { return i < b.size() ? static_cast<unsigned char>(b[i]) : -1; };
    Encoding e;
    auto named = [&](const char *name, qsizetype bom) {
        e.name = name;
        e.bom = bom;
        e.utf8 = false;
        return e;
    };
    if (at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
        e.name = "UTF-8";
        e.bom = 3;
        return e;
    }
    if (at(0) == 0xFF && at(1) == 0xFE && at(2) == 0 && at(3) == 0) return named("UTF-32LE", 4);
    if (at(0) == 0 && at(1) == 0 && at(2) == 0xFE && at(3) == 0xFF) return named("UTF-32BE", 4);
    if (at(0) == 0xFF && at(1) == 0xFE) return named("UTF-16LE", 2);
    if (at(0) == 0xFE && at(1) == 0xFF) return named("UTF-16BE", 2);
    // Without a mark, the first character "<" shows the width and the order of the bytes.
    if (at(0) == '<' && at(1) == 0 && at(2) == 0 && at(3) == 0) return named("UTF-32LE", 0);
    if (at(0) == 0 && at(1) == 0 && at(2) == 0 && at(3) == '<') return named("UTF-32BE", 0);
    if (at(0) == '<' && at(1) == 0) return named("UTF-16LE", 0);
    if (at(0) == 0 && at(1) == '<') return named("UTF-16BE", 0);
    e.name = declaredName(b);
    const QByteArray f = folded(e.name);
    // A declaration of a 16- or 32-bit form over 8-bit bytes cannot be true: the bytes are read
    // as what they are.
    e.utf8 = f.isEmpty() || f == "UTF8" || f.startsWith("UTF16") || f.startsWith("UTF32") ||
             f == "UCS2" || f == "UCS4";
    return e;
}

QByteArray ToUtf8(const QByteArray &bytes, const Fallback &fallback, QByteArray *unsupported)
{
    const Encoding e = SniffEncoding(bytes);
    const QByteArrayView body = QByteArrayView(bytes).sliced(e.bom);
    if (e.utf8) {
        if (MUtil::IsUtf8(std::string_view(body.data(), size_t(body.size()))))
            return e.bom ? body.toByteArray() : bytes;
        // Named UTF-8 or nothing, yet not UTF-8: a file saved in the Windows code page.
        return fallback ? fallback(body.toByteArray()).toUtf8() : utf8Of1252(body);
    }
    if (is1252(folded(e.name))) return utf8Of1252(body);
    QStringDecoder dec(e.name.constData());
    if (!dec.isValid()) {
        if (unsupported) *unsupported = e.name;
        return {};
    }
    return QString(dec.decode(body)).toUtf8();
}

QString ToText(const QByteArray &bytes, const Fallback &fallback, QByteArray *unsupported)
{
    const Encoding e = SniffEncoding(bytes);
    const QByteArrayView body = QByteArrayView(bytes).sliced(e.bom);
    if (e.utf8) {
        if (MUtil::IsUtf8(std::string_view(body.data(), size_t(body.size()))))
            return QString::fromUtf8(body);
        return fallback ? fallback(body.toByteArray()) : MUtil::Decode1252(body);
    }
    if (is1252(folded(e.name))) return MUtil::Decode1252(body);
    QStringDecoder dec(e.name.constData());
    if (!dec.isValid()) {
        if (unsupported) *unsupported = e.name;
        return {};
    }
    return dec.decode(body);
}

QString ReadXmlFile(const QString &path, const Fallback &fallback)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) return {};
    return ToText(bytes, fallback);
}

} // namespace kx::xml
