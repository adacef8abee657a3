// Shared utilities compiled into both deliverables: INI and text files, folders, code pages and
// escaping, archives and shell services, list splitting and number reading.
//
// None of these functions throws or shows anything: failures come back as "", 0 or false. What
// shows a window (message boxes, the folder picker, fonts of widgets) is in control/ui.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace MUtil {

// ---------------------------------------------------------------------------------------------
// Per-binary catalogue context. The control library and the offline program each hold their own
// copy; the catalogue INI file is DataFolder + "/" + ProgName + ".ini", formed anew at every call.
struct CatalogueContext
{
    QString ProgName;
    QString DataFolder;    // full path, no trailing "/"
    int SystemCharset = 0; // 0 and "not set" are read alike
};
CatalogueContext &context();

// Path of the catalogue INI file for the current context; "" while ProgName or DataFolder is
// empty (reads then give "" or the default, writes do nothing).
QString CatalogueIniPath();

// ---------------------------------------------------------------------------------------------
// INI files (profile rules: case-insensitive section and key names, blanks around values dropped,
// one pair of enclosing double quotes dropped, reads of at most 254 characters, in-place writes
// that keep every other line; CRLF and LF both read; missing file/section/key reads empty).

// Reads section/key of the catalogue INI file; when empty and `def` is not empty, writes `def`
// back and returns it.
QString ReadIniValue(const QString &section, const QString &key, const QString &def);
// Writes section/key = value to `file`, or to the catalogue INI file when `file` is empty.
void WriteIniValue(const QString &section, const QString &key, const QString &value,
                   const QString &file);

// Plain profile access on any file (no default written back). Empty when missing. A write keeps
// the file's own line ends and encoding (a legacy windows-1252 file stays so unless the value
// needs more, then the whole file moves to UTF-8); a line break in a value becomes a blank, and
// a name that cannot be stored on one line ("=" in a key, "]" in a section) is refused.
QString ProfileRead(const QString &file, const QString &section, const QString &key);
bool ProfileWrite(const QString &file, const QString &section, const QString &key,
                  const QString &value);

// ---------------------------------------------------------------------------------------------
// Text files in the system's ANSI code page. Reading: on a UTF-8 system a file that is not valid
// UTF-8 is read as windows-1252, so catalogues made on Windows keep their accented letters.
QString ReadTextFile(const QString &path);
// Replaces the file's content (written to a temporary and renamed, so a failure keeps the old
// file). True when every step succeeded.
bool WriteTextFile(const QString &path, const QString &text);
QByteArray EncodeAnsi(const QString &text);
QString DecodeAnsi(const QByteArray &bytes);
// The ANSI code page number in use (1252, 932, ..., 65001 for UTF-8): the environment variable
// KESTRIX_CODEPAGE (a number or a codeset name) when set, else the locale's codeset.
int AnsiCodePage();

// Makes the folder and every missing parent; true when it exists at the end (also when `path`
// names a file). Levels made before a failure stay.
bool MakeFolder(const QString &path);
// The file name without its last extension ("\" is read as a separator too).
QString FileTitle(const QString &path);

// ---------------------------------------------------------------------------------------------
// Code pages and escaping.
int CodePageToCharset(int codePage);
int GetSystemCharset();
QString EscapeHtml(const QString &text);
// Markup escaping for element text and attribute values (&, <, >, ", '); the same rule as the
// byte form in util/Utf8.h.
QString EscapeMarkup(QStringView text);

// The escaping rules once, for writers that build pages their own way: plain ASCII characters go
// to `plain(char)`, "&lt;" and "&gt;" to `literal(const char *, int)`, everything else to
// `reference(char32_t code)` ("&#" code ";"). A surrogate pair is one reference of its code point.
template <class Plain, class Literal, class Reference>
void EscapeHtmlWalk(QStringView text, Plain &&plain, Literal &&literal, Reference &&reference)
{
    const qsizetype n = text.size();
    const char16_t *p = text.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (c > 124) {
            if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
                reference(QChar::surrogateToUcs4(c, p[i + 1]));
                ++i;
            } else {
                reference(char32_t(c));
            }
            continue;
        }
        switch (c) {
        case u'&':
        case u'#':
        case u'\\':
        case u'/':
        case u'[':
        case u']':
        case u'|':
        case u'^':
        case u'?':
        case u'\'':
        case 13:
        case 10:
        case 27:
            reference(char32_t(c));
            break;
        case 9:
            reference(char32_t(44)); // a tab becomes a comma
            break;
        case u'<':
            literal("&lt;", 4);
            break;
        case u'>':
            literal("&gt;", 4);
            break;
        default:
            plain(char(c));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Lists and numbers.

// Cuts `text` at `separator` into list[s..]; returns the number of pieces stored.
int16_t SplitToArray(const QString &text, const QString &separator, std::span<QString> list,
                     int16_t s = 0);
QString GetField(const QString &text, QChar separator, int16_t n);
double LeadingNumber(QStringView text);

// Nearest whole number, halves to the even neighbour (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
double RoundHalfEven(double v);
// Whole-number conversions; nullopt when the value does not fit (an error, never a wrap).
std::optional<int16_t> ToInt16(double v);
std::optional<int32_t> ToInt32(double v);
// "The whole-number value of a text": LeadingNumber rounded half-even; 0 when out of range.
int32_t WholeNumber(QStringView text);

// Fixed-point currency: signed 64-bit count of ten-thousandths.
struct Currency
{
    int64_t tenThousandths = 0;
    // Rounded to four decimals, halves to even; nullopt when outside the type's range.
    static std::optional<Currency> fromDouble(double v);
    double toDouble() const { return double(tenThousandths) / 10000.0; }
    bool operator==(const Currency &) const = default;
};

// ---------------------------------------------------------------------------------------------
// Archives (7-Zip's format, read and written in the process) and shell services.
//
// Packs into a new archive at `archive` every plain file under `folder` (links left out) whose
// path relative to it `take` accepts (null: every one). `progress(done, total)` hears of the
// bytes packed and stops the work by returning false. False, and no archive, on any failure.
bool ArchiveWrite(const QString &archive, const QString &folder,
                  const std::function<bool(const QString &)> &take = {},
                  const std::function<bool(qint64, qint64)> &progress = {});
// Unpacks `names` ("" every entry with its path; a wildcard takes top-level names; several names
// split at blanks unless `names` is exactly one entry's name) into `destFolder`. The whole archive
// is refused, and what it wrote taken back, when an entry would leave the folder (a "..", an
// absolute path, a link), is locked, damaged, or when what is really written passes the limit
// (ArchiveLimitBytes()), the disk's free space less a margin, or more entries than 10 000 (settings
// store section "rete", key "maxvoci") plus one per 512 bytes unpacked. Every plain name asked for
// must be in the archive.
bool ArchiveExtract(const QString &archive, const QString &names, const QString &destFolder);
// The same, for a staging folder that is thrown away unless the extraction succeeds.
bool ArchiveExtractToStaging(const QString &archive, const QString &names,
                             const QString &stagingFolder);
// The 7-Zip program found on this machine ("" when none): a peer for tests and tools.
QString SevenZipProgram();

constexpr int CSIDL_DESKTOP = 0;
// The desktop folder for CSIDL_DESKTOP (it may not exist yet: nothing is made), else "".
QString GetSpecialFolderPath(int folderId);
// Writes folder/<name>.desktop launching `target` with `arguments` (made executable) for the
// catalogue `catalogue` ("" for `name`). It replaces only the launcher this system wrote for that
// catalogue; when another program or catalogue holds the name, it takes "<name> (<catalogue>)",
// else "<name> (2)", "<name> (3)" ..., and shows that name. False for a name that would leave the
// folder ("/", "\", "..", control characters, too long) or a folder that does not exist.
bool MakeShortcut(const QString &target, const QString &name, const QString &folder,
                  const QStringList &arguments = {}, const QString &catalogue = QString());
// The program of the desktop's default application for the document's MIME type (xdg-mime), or
// "" (no document, no default, program not found).
QString FindAssociatedProgram(const QString &documentPath);

} // namespace MUtil
