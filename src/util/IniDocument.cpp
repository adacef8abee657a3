/*
 * Holds an INI text as parallel lists of lines and their own line ends, so toString gives the text
 * back unchanged apart from what setValue rewrote or added. find and lookup match alike: names are
 * trimmed of blanks and compared without regard to case. The first matching key in file order
 * wins, and keys before any header belong to no section. lookup works on raw text and stops at its
 * first match without building the lists. setValue rewrites a found key in place; otherwise it
 * adds the key after the last key of the first matching section, or appends a new section.
 */
#include "util/IniDocument.h"

namespace MUtil {

namespace {

// Only space and tab count as blanks; line breaks never get here, as forEachLine has already cut
// them off.
bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

QStringView trimBlanks(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.sliced(b, e - b);
}

// Calls `line(text, end)` for every line of `text`, cut at CR LF, LF or a lone CR; stops early
// when it returns true.
template <class Fn> void forEachLine(QStringView text, Fn &&line)
{
    qsizetype pos = 0;
    const qsizetype n = text.size();
    while (pos < n) {
        qsizetype end = pos;
        while (end < n && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        qsizetype next = end;
        // A CR followed directly by LF is one end of two units, and a text ending in a break
        // yields no empty last line: "a\r\nb\rc" gives "a", "b" and "c" with ends "\r\n", "\r" and
        // "".
        if (next < n)
            next += (text[next] == u'\r' && next + 1 < n && text[next + 1] == u'\n') ? 2 : 1;
        if (line(text.sliced(pos, end - pos), text.sliced(end, next - end))) return;
        pos = next;
    }
}

// A section header's name, or nullopt when the line is no header.
std::optional<QStringView> headerName(QStringView line)
{
    QStringView t = trimBlanks(line);
    if (!t.startsWith(u'[')) return std::nullopt;
    t = t.sliced(1);
    const qsizetype close = t.indexOf(u']');
    // Without "]" the rest of the line is the name, and text after "]" is dropped: "[ a ] x" gives
    // "a".
    if (close >= 0) t = t.first(close);
    return trimBlanks(t);
}

struct KeyLine
{
    QStringView key;
    QStringView raw; // right of the first "="
};

std::optional<KeyLine> keyLine(QStringView line)
{
    const QStringView t = trimBlanks(line);
    if (t.isEmpty() || t.startsWith(u';') || t.startsWith(u'[')) return std::nullopt;
    const qsizetype eq = t.indexOf(u'=');
    if (eq < 0) return std::nullopt;
    // Splits at the first "=" only, so values may hold "=": "a = b=c" gives key "a" and raw "
    // b=c".
    return KeyLine{trimBlanks(t.first(eq)), t.sliced(eq + 1)};
}

bool sameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool hasLineBreak(const QString &s)
{
    return s.contains(u'\n') || s.contains(u'\r');
}

} // namespace

QString IniCleanValue(QStringView raw)
{
    QStringView v = trimBlanks(raw);
    // Only one pair of surrounding quotes is removed, and only when both ends have one; a value
    // that is a single quote mark is kept as it is.
    if (v.size() >= 2 && v.startsWith(u'"') && v.endsWith(u'"')) v = v.sliced(1, v.size() - 2);
    if (v.size() > IniDocument::MaxValueLength) {
        v = v.first(IniDocument::MaxValueLength);
        // Never hand back half of a surrogate pair.
        if (v.back().isHighSurrogate()) v.chop(1);
    }
    return v.toString();
}

IniDocument::IniDocument(const QString &text)
{
    bool first = true;
    forEachLine(text, [&](QStringView line, QStringView end) {
        // Only the first line's end sets mEol, the end that lines added later receive.
        if (first && !end.isEmpty()) mEol = end.toString();
        first = false;
        mLines.append(line.toString());
        mEnds.append(end.toString());
        return false;
    });
}

IniDocument::Found IniDocument::find(const QString &sectionName, const QString &keyName) const
{
    const QStringView section = trimBlanks(sectionName);
    const QStringView key = trimBlanks(keyName);
    Found f;
    bool inSection = false;
    bool inFirst = false; // only the first matching section grows; duplicates are only read
    for (qsizetype i = 0; i < mLines.size(); ++i) {
        const QString &line = mLines[i];
        if (const auto name = headerName(line)) {
            inSection = sameName(*name, section);
            inFirst = inSection && f.sectionLine < 0;
            // insertAfter follows each key line of the first matching section, so a new key lands
            // after the last key and before any trailing comments: with "[s]", "a=1", ";c" it goes
            // between a=1 and ;c.
            if (inFirst) f.sectionLine = f.insertAfter = i;
            continue;
        }
        if (!inSection) continue;
        if (const auto kl = keyLine(line)) {
            if (inFirst) f.insertAfter = i;
            // A match in a later duplicate section is returned too, so setValue rewrites it there
            // instead of adding the key to the first section.
            if (sameName(kl->key, key)) {
                f.keyLine = i;
                return f;
            }
        }
    }
    return f;
}

std::optional<QString> IniDocument::value(const QString &section, const QString &key) const
{
    const Found f = find(section, key);
    if (f.keyLine < 0) return std::nullopt;
    return IniCleanValue(keyLine(mLines[f.keyLine])->raw);
}

std::optional<QString> IniDocument::lookup(QStringView text, const QString &sectionName,
                                           const QString &keyName)
{
    const QStringView section = trimBlanks(sectionName);
    const QStringView key = trimBlanks(keyName);
    bool inSection = false;
    std::optional<QString> found;
    forEachLine(text, [&](QStringView line, QStringView) {
        if (const auto name = headerName(line)) {
            inSection = sameName(*name, section);
        } else if (inSection) {
            if (const auto kl = keyLine(line); kl && sameName(kl->key, key)) {
                found = IniCleanValue(kl->raw);
                return true;
            }
        }
        return false;
    });
    return found;
}

bool IniDocument::setValue(const QString &section, const QString &key, const QString &value)
{
    const QString sec = trimBlanks(section).toString();
    const QString k = trimBlanks(key).toString();
    // Names that would not read back are refused: a "]" ends the header early, and a line break
    // splits the line.
    if (sec.isEmpty() || sec.contains(u']') || hasLineBreak(sec)) return false;
    // A key holding "=" would split at the wrong place, and one starting "[" or ";" would read as
    // a header or a comment.
    if (k.isEmpty() || k.contains(u'=') || k.startsWith(u'[') || k.startsWith(u';') ||
        hasLineBreak(k))
        return false;
    // A line break inside the value would start a line of its own (a key or a section).
    QString v = value;
    v.replace(u'\r', u' ').replace(u'\n', u' ');

    const Found f = find(sec, k);
    if (f.keyLine >= 0) {
        // The key keeps the file's spelling but loses the blanks around "=": "Lingua = 1" set
        // through "lingua" to 2 becomes "Lingua=2".
        const QString kept = keyLine(mLines[f.keyLine])->key.toString();
        mLines[f.keyLine] = kept + u'=' + v;
        // A rewritten last line gets a whole line end of the file's own style.
        if (mEnds[f.keyLine].isEmpty()) mEnds[f.keyLine] = mEol;
        return true;
    }
    // The file's last line had no end: it gets one before anything follows it.
    const bool atEnd = f.sectionLine < 0 || f.insertAfter == mLines.size() - 1;
    if (atEnd && !mEnds.isEmpty() && mEnds.back().isEmpty()) mEnds.back() = mEol;
    if (f.sectionLine >= 0) {
        mLines.insert(f.insertAfter + 1, k + u'=' + v);
        mEnds.insert(f.insertAfter + 1, mEol);
    } else {
        mLines << u'[' + sec + u']' << k + u'=' + v;
        mEnds << mEol << mEol;
    }
    return true;
}

QString IniDocument::toString() const
{
    QString out;
    // Each line is followed by its own end, so untouched lines keep the CR LF, LF or CR they were
    // read with.
    for (qsizetype i = 0; i < mLines.size(); ++i)
        out += mLines[i] + mEnds[i];
    return out;
}

} // namespace MUtil
