/*
 * Checks and repairs names that come from outside before they become a single file or folder name.
 * Each loop walks the name with utf8Length, which gives the UTF-8 bytes a character costs and the
 * UTF-16 units it spans. Byte limits are therefore counted as the file system counts them, and a
 * surrogate pair is never split.
 */
#include "util/FileNames.h"

#include "util/Utf8.h"

#include <QStandardPaths>

namespace MUtil {

namespace {

// C0 controls below 0x20, plus DEL and the C1 range up to 0x9F.
bool isControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

bool isSeparator(char16_t c)
{
    return c == u'/' || c == u'\\';
}

// UTF-8 length of the character starting at `i` (1 or 2 UTF-16 units long); 0 for a lone
// surrogate.
qsizetype utf8Length(QStringView s, qsizetype i, qsizetype *units)
{
    const char16_t c = s[i].unicode();
    *units = 1;
    if (QChar::isHighSurrogate(c)) {
        if (i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode())) {
            *units = 2;
            return 4;
        }
        return 0;
    }
    if (QChar::isLowSurrogate(c)) return 0;
    // One byte below 0x80, two below 0x800, else three: "é" (U+00E9) costs 2 and "€" (U+20AC)
    // costs 3.
    return c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
}

bool isTrimmed(QChar c)
{
    return c == u'.' || c.isSpace();
}

} // namespace

bool IsPlainFileName(QStringView name)
{
    if (name.trimmed().isEmpty() || name == u"." || name == u"..") return false;
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < name.size();) {
        qsizetype units = 1;
        const qsizetype n = utf8Length(name, i, &units);
        if (n == 0 || isControl(name[i].unicode()) || isSeparator(name[i].unicode())) return false;
        bytes += n;
        i += units;
    }
    // This is the byte total, not the length: 128 copies of "é" are 128 units but 256 bytes, so
    // that name fails.
    return bytes <= MaxNameBytes;
}

bool IsPlainFileName(std::string_view utf8)
{
    // Too many bytes fails before any decoding. Invalid UTF-8 fails here rather than reaching
    // fromUtf8, which would replace the bad bytes and could let the name pass.
    if (utf8.size() > size_t(MaxNameBytes) || !IsUtf8(utf8)) return false;
    return IsPlainFileName(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
}

QString CutToBytes(QStringView name, qsizetype maxBytes)
{
    qsizetype bytes = 0;
    qsizetype i = 0;
    while (i < name.size()) {
        qsizetype units = 1;
        qsizetype n = utf8Length(name, i, &units);
        if (n == 0) n = 3; // a lone surrogate is written as U+FFFD
        // Stops at the first character that does not fit: "aé€" with maxBytes 5 keeps "aé" (3
        // bytes), since "€" would make 6.
        if (bytes + n > maxBytes) break;
        bytes += n;
        i += units;
    }
    return name.first(i).toString();
}

QString SafeFileName(QStringView name, qsizetype maxBytes)
{
    QString s;
    s.reserve(name.size());
    for (qsizetype i = 0; i < name.size();) {
        qsizetype units = 1;
        const qsizetype n = utf8Length(name, i, &units);
        const char16_t c = name[i].unicode();
        if (n == 0 || isControl(c) || isSeparator(c))
            s += u'_';
        else
            s += name.sliced(i, units);
        i += units;
    }
    QStringView v(s);
    // Leading dots and blanks go before the cut, so they spend none of the byte budget.
    while (!v.isEmpty() && isTrimmed(v.front()))
        v = v.sliced(1);
    QString cut = CutToBytes(v, maxBytes);
    // Cutting may leave blanks or dots at the end again.
    while (!cut.isEmpty() && isTrimmed(cut.back()))
        cut.chop(1);
    // For "../" the slash became "_" and the leading dots went, leaving "_". That holds nothing
    // readable, so the result is "".
    for (const QChar c : cut) {
        if (c != u'_' && !isTrimmed(c)) return cut;
    }
    return {};
}

QString SafeProgName(QStringView name, const QString &fallback)
{
    const QString safe = SafeFileName(name, MaxProgNameBytes);
    return safe.isEmpty() ? fallback : safe;
}

QString DefaultDataFolder(const QString &progName)
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    while (base.endsWith(u'/') && base.size() > 1)
        base.chop(1);
    return base + QStringLiteral("/Quarvel/") + progName;
}

} // namespace MUtil
