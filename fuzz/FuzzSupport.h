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

// Small inputs that stand for large ones: every "{{N*unit}}" in `text` becomes `unit` repeated N
// times (N up to 1 000 000, `unit` up to the closing braces), the whole kept within `maxSize`
// characters. So a seed of a few bytes reaches elements nested a million deep, which byte
// mutations alone would never build.
inline QString amplified(const QString &text, qsizetype maxSize)
{
    if (!text.contains(QStringLiteral("{{"))) return text;
    QString out;
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype open = text.indexOf(QStringLiteral("{{"), at);
        const qsizetype star = open < 0 ? -1 : text.indexOf(u'*', open);
        const qsizetype close = star < 0 ? -1 : text.indexOf(QStringLiteral("}}"), star);
        bool ok = false;
        const long count =
            close < 0 ? 0 : QStringView(text).sliced(open + 2, star - open - 2).toLong(&ok);
        if (!ok || count < 0 || count > 1000000) {
            out += QStringView(text).sliced(at, (open < 0 ? text.size() : open + 2) - at);
            at = open < 0 ? text.size() : open + 2;
            continue;
        }
        out += QStringView(text).sliced(at, open - at);
        const QStringView unit = QStringView(text).sliced(star + 1, close - star - 1);
        for (long i = 0; i < count && out.size() + unit.size() <= maxSize; ++i)
            out += unit;
        at = close + 2;
        if (out.size() > maxSize) break;
    }
    out.truncate(maxSize);
    return out;
}

} // namespace kxfuzz
