// An INI file held as its lines, read and changed by the profile rules: section and key names
// match in any letter case, blanks around a value are dropped and so is one pair of enclosing
// double quotes; a change replaces one line (or adds one) and keeps every other byte of the file.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace MUtil {

class IniDocument
{
public:
    // Longest value a read hands back (the classic 255-character buffer with its NUL).
    static constexpr qsizetype MaxValueLength = 254;

    IniDocument() = default;
    explicit IniDocument(const QString &text);

    // The value of section/key after trimming, unquoting and the length cut; nullopt when the
    // section or the key is missing.
    std::optional<QString> value(const QString &section, const QString &key) const;

    // Sets section/key, replacing the first matching line in place, else adding the key at the
    // end of the first matching section, else adding the section at the end of the file. False
    // (and nothing changed) for a name that cannot be stored on one profile line.
    bool setValue(const QString &section, const QString &key, const QString &value);

    // The same read straight on a file's text, without keeping its lines.
    static std::optional<QString> lookup(QStringView text, const QString &section,
                                         const QString &key);

    QString toString() const;
    // "\r\n" when the file's first line ended so, else "\n".
    QString lineEnd() const { return mCrLf ? QStringLiteral("\r\n") : QStringLiteral("\n"); }

private:
    struct Found
    {
        qsizetype sectionLine = -1; // header of the first matching section
        qsizetype insertAfter = -1; // last key line of that section (or its header)
        qsizetype keyLine = -1;     // the matching key line
    };
    Found find(const QString &section, const QString &key) const;
    QString newLine(const QString &text) const;

    QStringList mLines; // each line without its "\n"; a "\r" before it is kept in the line
    bool mTrailingNewline = false;
    bool mCrLf = false;
};

// Trimmed, unquoted and cut value text of a "key=value" line's right-hand side.
QString IniCleanValue(QStringView raw);

} // namespace MUtil
