// Text files in the ANSI code page, folders and file titles.
#include "util/AtomicFile.h"
#include "util/MUtil.h"
#include "util/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

#include <clocale>
#include <iterator>
#include <langinfo.h>

namespace MUtil {

// Every windows-1252 character lies in the basic plane, so the text has exactly one QChar per byte
// and the uninitialized buffer is filled completely.
QString Decode1252(QByteArrayView bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *d = out.data();
    for (const char ch : bytes)
        *d++ = QChar(CharOf1252(static_cast<unsigned char>(ch)));
    return out;
}

namespace {

// ASCII and U+00A0..U+00FF map to the byte of the same value. Any other character is looked up in
// the 0x80..0x9F table, so "€" (U+20AC, table index 0) becomes 0x80. A character not found becomes
// "?".
QByteArray encode1252(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out += char(c);
            continue;
        }
        char b = '?';
        for (size_t j = 0; j < std::size(kCp1252High); ++j)
            if (kCp1252High[j] == c) {
                b = char(0x80 + j);
                break;
            }
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i; // one "?" for one character
        out += b;
    }
    return out;
}

// Returns the Qt codec name for a code page number. 874 and 1250..1258 become "windows-N", and
// 28591..28606 become "ISO-8859-1" to "ISO-8859-16" (28605 gives ISO-8859-15). Any other number
// gives an empty name, which AnsiCodePage treats as unknown.
QByteArray codecName(int codePage)
{
    switch (codePage) {
    case 65001:
        return "UTF-8";
    case 932:
        return "Shift_JIS";
    case 936:
        return "GBK";
    case 949:
        return "windows-949";
    case 950:
        return "Big5";
    case 20866:
        return "KOI8-R";
    case 21866:
        return "KOI8-U";
    case 51932:
        return "EUC-JP";
    case 54936:
        return "GB18030";
    default:
        break;
    }
    if (codePage == 874 || (codePage >= 1250 && codePage <= 1258))
        return "windows-" + QByteArray::number(codePage);
    if (codePage > 28590 && codePage <= 28606)
        return "ISO-8859-" + QByteArray::number(codePage - 28590);
    return {};
}

// Any malformed sequence fails the whole decode and yields no value, so the caller falls back to
// windows-1252 for the entire text rather than mixing in replacement characters.
std::optional<QString> decodeUtf8Strict(const QByteArray &bytes)
{
    QStringDecoder dec(QStringConverter::Utf8);
    QString s = dec.decode(bytes);
    if (dec.hasError()) return std::nullopt;
    return s;
}

// The code page is computed once per process. The setlocale call here changes the C library's
// LC_CTYPE for the rest of the run. A codeset missing from the table counts as UTF-8.
int localeCodePage()
{
    // Qt sets the process locale from the environment at start-up; without a
    // QCoreApplication the C library may still be in the "C" locale, so ask it here.
    static const int cp = [] {
        std::setlocale(LC_CTYPE, "");
        const int found = CodePageFromCodeset(QByteArray(nl_langinfo(CODESET)));
        return found != 0 ? found : 65001;
    }();
    return cp;
}

} // namespace

int CodePageFromCodeset(const QByteArray &codeset)
{
    // Names are compared in upper case with "-" and "_" removed, so "utf-8", "Utf_8" and "UTF8"
    // all match "UTF8", and "ISO-8859-1" matches "ISO88591", which is read as windows-1252.
    QByteArray n = codeset.toUpper();
    n.replace('-', "").replace('_', "");
    struct Entry
    {
        const char *name;
        int cp;
    };
    static constexpr Entry table[] = {
        {"UTF8", 65001},
        {"CP1252", 1252},
        {"WINDOWS1252", 1252},
        {"ISO88591", 1252},
        {"ISO885915", 28605},
        {"SHIFTJIS", 932},
        {"SJIS", 932},
        {"CP932", 932},
        {"GBK", 936},
        {"CP936", 936},
        {"GB2312", 936},
        {"GB18030", 54936},
        {"EUCKR", 949},
        {"CP949", 949},
        {"BIG5", 950},
        {"BIG5HKSCS", 950},
        {"CP950", 950},
        {"KOI8R", 20866},
        {"KOI8U", 21866},
        {"EUCJP", 51932},
        {"ISO88592", 28592},
        {"ISO88595", 28595},
        {"ISO88597", 28597},
        {"ISO88599", 28599},
        // The plain "C" locale: Qt reads and writes local text as UTF-8 there too.
        {"ANSIX3.41968", 65001},
        {"ASCII", 65001},
        {"USASCII", 65001},
    };
    for (const auto &e : table)
        if (n == e.name) return e.cp;
    // A name outside the table still counts when it is "CP" or "WINDOWS" followed by a Windows
    // code page number: "WINDOWS-1250" becomes "WINDOWS1250" and gives 1250, while "CP437" gives
    // 0.
    for (const char *prefix : {"CP", "WINDOWS"}) {
        if (n.startsWith(prefix)) {
            bool ok = false;
            const int cp = n.mid(qstrlen(prefix)).toInt(&ok);
            if (ok && (cp == 874 || (cp >= 1250 && cp <= 1258))) return cp;
        }
    }
    return 0;
}

QString DecodeCodePage(const QByteArray &bytes, int codePage, int *usedCodePage)
{
    int used = codePage;
    QString out;
    if (codePage == 1252) {
        out = Decode1252(bytes);
    } else if (codePage == 65001) {
        if (auto s = decodeUtf8Strict(bytes)) {
            out = *s;
        } else {
            // A catalogue made on a Windows machine: keep its accented letters.
            used = 1252;
            out = Decode1252(bytes);
        }
    } else {
        // A code page whose name Qt cannot resolve is read as windows-1252 too, and usedCodePage
        // reports 1252, so a caller can tell a fallback from a read in the requested code page.
        QStringDecoder dec(codecName(codePage).constData());
        if (dec.isValid()) {
            out = dec.decode(bytes);
        } else {
            used = 1252;
            out = Decode1252(bytes);
        }
    }
    if (usedCodePage) *usedCodePage = used;
    return out;
}

QByteArray EncodeCodePage(const QString &text, int codePage)
{
    if (codePage == 1252) return encode1252(text);
    if (codePage == 65001) return text.toUtf8();
    QStringEncoder enc(codecName(codePage).constData());
    // When Qt lacks an encoder, the text falls back to windows-1252 bytes, matching the decoding
    // fallback.
    if (!enc.isValid()) return encode1252(text);
    return enc.encode(text);
}

// Read on every call rather than cached. A number counts only when codecName knows it (for example
// "1251" or "65001"); otherwise the value is tried as a codeset name such as "CP1251". Anything
// unrecognised falls through to the locale's code page.
int AnsiCodePage()
{
    // A setting may name another code page than the locale's (for catalogues made elsewhere).
    const QByteArray env = qgetenv("KESTRIX_CODEPAGE").trimmed();
    if (!env.isEmpty()) {
        bool ok = false;
        const int cp = env.toInt(&ok);
        if (ok && !codecName(cp).isEmpty()) return cp;
        if (const int named = CodePageFromCodeset(env)) return named;
    }
    return localeCodePage();
}

QString DecodeAnsi(const QByteArray &bytes)
{
    return DecodeCodePage(bytes, AnsiCodePage());
}

QByteArray EncodeAnsi(const QString &text)
{
    return EncodeCodePage(text, AnsiCodePage());
}

// Returns "" for an empty path, a path that is not a regular file, an empty file, or an open or
// read failure, so an empty result does not tell these cases apart.
QString ReadTextFile(const QString &path)
{
    if (path.isEmpty()) return {};
    QFile f(path);
    const QFileInfo info(path);
    if (!info.isFile() || info.size() == 0 || !f.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) return {};
    return DecodeAnsi(bytes);
}

// The text is encoded in the current ANSI code page, so characters that code page cannot hold do
// not survive; WriteUtf8File keeps every character.
bool WriteTextFile(const QString &path, const QString &text)
{
    return WriteFileAtomically(path, EncodeAnsi(text));
}

bool WriteUtf8File(const QString &path, const QString &text)
{
    return WriteFileAtomically(path, text.toUtf8());
}

bool MakeFolder(const QString &path)
{
    if (path.isEmpty()) return false;
    if (QFileInfo::exists(path)) return true;
    // A relative path is resolved against the current folder and cleaned, so "a/../b" under
    // /home/u becomes /home/u/b and is made level by level as home, u, b. The final check confirms
    // that a folder stands at the full path.
    const QString full = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    // Walk down from the root, making each missing level in turn; what was made stays.
    const QStringList pieces = full.split(u'/', Qt::SkipEmptyParts);
    QString current;
    for (const QString &piece : pieces) {
        current += u'/' + piece;
        if (QFileInfo::exists(current)) continue;
        if (!QDir().mkdir(current)) return false;
    }
    return QFileInfo(full).isDir();
}

QString FileTitle(const QString &path)
{
    // The plain file name: the part after the last separator, in either spelling.
    const qsizetype sep = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    const QString name = path.mid(sep + 1);
    // Only the last extension is removed: "C:\data\list.tar.gz" gives "list.tar". A name whose
    // only dot comes first, such as ".profile", gives "".
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}

} // namespace MUtil
