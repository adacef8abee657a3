// Code page numbers and the decoding and encoding of text files in them.
#pragma once

#include <QByteArray>
#include <QString>

namespace MUtil {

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
