// The decoding step before an XML text is parsed: the text is read in the encoding it names for
// itself (a byte-order mark, else its declaration), else as UTF-8; bytes that name nothing and
// are not valid UTF-8 come from a catalogue made on Windows and are read by a fallback. The
// parser then always sees UTF-8.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

namespace kx::xml {

// Reads bytes that name no encoding and are not valid UTF-8; windows-1252 when none is given.
using Fallback = std::function<QString(const QByteArray &)>;

struct Encoding
{
    QByteArray name;   // as the declaration writes it, or the byte-order mark's form; "" when none
    qsizetype bom = 0; // bytes of a byte-order mark at the start
    bool utf8 = true;  // UTF-8 by name or by default: the bytes may go to the parser as they are
};
// What the text names for itself. Only the first bytes are looked at.
Encoding SniffEncoding(QByteArrayView bytes);

// The text as UTF-8, without a byte-order mark. When it names an encoding the platform's
// converter does not know, the result is empty and `unsupported` (when given) gets its name.
QByteArray ToUtf8(const QByteArray &bytes, const Fallback &fallback = {},
                  QByteArray *unsupported = nullptr);
// The same, as text.
QString ToText(const QByteArray &bytes, const Fallback &fallback = {},
               QByteArray *unsupported = nullptr);
// A file read whole and decoded like ToText; "" when it cannot be read.
QString ReadXmlFile(const QString &path, const Fallback &fallback = {});

} // namespace kx::xml
