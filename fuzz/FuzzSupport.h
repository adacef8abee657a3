// Small helpers shared by the fuzz harnesses: a checked invariant that stops the run with a
// message, and ways to cut one input into several texts.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define KX_FUZZ_CHECK(cond)                                                                        \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "invariant failed at %s:%d: %s\n", __FILE__, __LINE__, #cond);    \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

namespace kxfuzz {

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Any UTF-16 sequence, lone surrogates included: two bytes per code unit, little end first.
inline QString utf16(const uint8_t *data, size_t size)
{
    QString s;
    s.reserve(qsizetype(size / 2));
    for (size_t i = 0; i + 1 < size; i += 2)
        s.append(QChar(char16_t(data[i] | (data[i + 1] << 8))));
    return s;
}

// The input cut at a line holding only "%%" (the corpora use it to join several texts), as
// UTF-8 text; at least `n` pieces, missing ones empty.
inline QStringList parts(const uint8_t *data, size_t size, int n)
{
    const QString all = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    QStringList out = all.split(QStringLiteral("\n%%\n"));
    while (out.size() < n)
        out << QString();
    return out;
}

} // namespace kxfuzz
