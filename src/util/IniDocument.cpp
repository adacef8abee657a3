#include "util/IniDocument.h"

namespace MUtil {

namespace {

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

QStringView withoutCr(QStringView line)
{
    return line.endsWith(u'\r') ? line.chopped(1) : line;
}

// A section header's name, or nullopt when the line is no header.
std::optional<QStringView> headerName(QStringView line)
{
    QStringView t = trimBlanks(withoutCr(line));
    if (!t.startsWith(u'[')) return std::nullopt;
    t = t.sliced(1);
    const qsizetype close = t.indexOf(u']');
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
    const QStringView t = trimBlanks(withoutCr(line));
    if (t.isEmpty() || t.startsWith(u';') || t.startsWith(u'[')) return std::nullopt;
    const qsizetype eq = t.indexOf(u'=');
    if (eq < 0) return std::nullopt;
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
    if (text.isEmpty()) return;
    const qsizetype firstLf = text.indexOf(u'\n');
    mCrLf = firstLf > 0 && text[firstLf - 1] == u'\r';
    mLines = text.split(u'\n');
    if (mLines.size() > 1 && mLines.back().isEmpty()) {
        mLines.removeLast();
        mTrailingNewline = true;
    }
}

IniDocument::Found IniDocument::find(const QString &section, const QString &key) const
{
    Found f;
    bool inSection = false;
    bool inFirst = false; // only the first matching section grows; duplicates are only read
    for (qsizetype i = 0; i < mLines.size(); ++i) {
        const QString &line = mLines[i];
        if (const auto name = headerName(line)) {
            inSection = sameName(*name, section);
            inFirst = inSection && f.sectionLine < 0;
            if (inFirst) f.sectionLine = f.insertAfter = i;
            continue;
        }
        if (!inSection) continue;
        if (const auto kl = keyLine(line)) {
            if (inFirst) f.insertAfter = i;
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

std::optional<QString> IniDocument::lookup(QStringView text, const QString &section,
                                           const QString &key)
{
    bool inSection = false;
    qsizetype pos = 0;
    while (pos <= text.size()) {
        qsizetype end = text.indexOf(u'\n', pos);
        if (end < 0) end = text.size();
        const QStringView line = text.sliced(pos, end - pos);
        pos = end + 1;
        if (const auto name = headerName(line)) {
            inSection = sameName(*name, section);
        } else if (inSection) {
            if (const auto kl = keyLine(line); kl && sameName(kl->key, key))
                return IniCleanValue(kl->raw);
        }
    }
    return std::nullopt;
}

QString IniDocument::newLine(const QString &text) const
{
    return mCrLf ? text + u'\r' : text;
}

bool IniDocument::setValue(const QString &section, const QString &key, const QString &value)
{
    const QString sec = trimBlanks(section).toString();
    const QString k = trimBlanks(key).toString();
    if (sec.isEmpty() || sec.contains(u']') || hasLineBreak(sec)) return false;
    if (k.isEmpty() || k.contains(u'=') || k.startsWith(u'[') || k.startsWith(u';') ||
        hasLineBreak(k))
        return false;
    // A line break inside the value would start a line of its own (a key or a section).
    QString v = value;
    v.replace(u'\r', u' ').replace(u'\n', u' ');

    const Found f = find(sec, k);
    if (f.keyLine >= 0) {
        const QString kept = keyLine(mLines[f.keyLine])->key.toString();
        mLines[f.keyLine] = newLine(kept + u'=' + v);
        return true;
    }
    const bool atEnd = f.sectionLine < 0 || f.insertAfter == mLines.size() - 1;
    if (atEnd && !mTrailingNewline && !mLines.isEmpty()) {
        // The file's last line had no end: give it one in the file's own style.
        if (mCrLf && !mLines.back().endsWith(u'\r')) mLines.back() += u'\r';
        mTrailingNewline = true;
    }
    if (f.sectionLine >= 0) {
        mLines.insert(f.insertAfter + 1, newLine(k + u'=' + v));
    } else {
        mLines.append(newLine(u'[' + sec + u']'));
        mLines.append(newLine(k + u'=' + v));
        mTrailingNewline = true;
    }
    return true;
}

QString IniDocument::toString() const
{
    QString out = mLines.join(u'\n');
    if (mTrailingNewline) out += u'\n';
    return out;
}

} // namespace MUtil
