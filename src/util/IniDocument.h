// An INI file held as its lines, read and changed by the profile rules: section and key names
// match in any letter case, blanks around a value are dropped and so is one pair of enclosing
// double quotes; a change replaces one line (or adds one) and keeps every other byte of the file.
// Lines end in CR LF, LF or a lone CR (files from older Windows and Mac editors); a line that is
// added or rewritten takes the file's own line end.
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

    // The same read straight on a file's text, without keeping its lines. Blanks around the
    // section and key names are not part of them, for reads as for writes.
    static std::optional<QString> lookup(QStringView text, const QString &section,
                                         const QString &key);

    QString toString() const;
    // The end of the file's first line ("\r\n", "\n" or "\r"); "\n" for a file of one line.
    QString lineEnd() const { return mEol; }

private:
    struct Found
    {
        qsizetype sectionLine = -1; // header of the first matching section
        qsizetype insertAfter = -1; // last key line of that section (or its header)
        qsizetype keyLine = -1;     // the matching key line
    };
    Found find(const QString &section, const QString &key) const;

    QStringList mLines; // each line without its end
    QStringList mEnds;  // the end of each line as it was read ("" for a last line without one)
    QString mEol = QStringLiteral("\n");
};

// Trimmed, unquoted and cut value text of a "key=value" line's right-hand side.
QString IniCleanValue(QStringView raw);

} // namespace MUtil
