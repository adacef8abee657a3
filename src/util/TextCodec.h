// Code page numbers and the decoding and encoding of text files in them.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace MUtil {

// windows-1252 bytes 0x80..0x9F; the five unassigned bytes keep their C1 codes, as Windows does.
// Our own table for the code page most catalogues arrive in: the same result whether or not
// the Qt build knows it.
inline constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The character a windows-1252 byte stands for.
constexpr char16_t CharOf1252(unsigned char b)
{
    return (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : char16_t(b);
}

// windows-1252 bytes as text; every byte has a character.
QString Decode1252(QByteArrayView bytes);

// The code page number of a locale codeset name ("CP1252" -> 1252, "UTF-8" -> 65001, ...);
// 0 when the name is unknown.
int CodePageFromCodeset(const QByteArray &codeset);

// Decodes `bytes` in `codePage`. In UTF-8 (65001) bytes that are not valid UTF-8 are read as
// windows-1252, and *usedCodePage (when given) tells which one was used.
QString DecodeCodePage(const QByteArray &bytes, int codePage, int *usedCodePage = nullptr);
// Encodes `text` in `codePage`; a character the code page cannot hold becomes "?".
QByteArray EncodeCodePage(const QString &text, int codePage);

// Replaces a text file's content with `text` in UTF-8, whatever the code page (written to a
// temporary and renamed): for the lists kept offline and the generated pages, which must hold
// every character where the code page holds fewer. True when every step succeeded.
bool WriteUtf8File(const QString &path, const QString &text);

} // namespace MUtil
