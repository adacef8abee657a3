/*
 * Byte-level helpers for UTF-8 strings: validation, conversion from windows-1252, upper-casing,
 * markup escaping and percent-encoding. The windows-1252 conversion reads each character through
 * CharOf1252, so it agrees with Decode1252. AsUtf8 joins IsUtf8 and Cp1252ToUtf8 so that it
 * accepts either encoding. The conversion is split into a length pass and a write pass, and both
 * must run on the same bytes because the writer fills exactly the room that was counted. UpperUtf8
 * handles plain ASCII itself and builds a QString only for other valid input.
 */
#include "util/Utf8.h"

#include "util/TextCodec.h"

#include <QString>

#include <cstdint>
#include <cstring>

namespace MUtil {

namespace {

bool isAscii(std::string_view s)
{
    for (unsigned char c : s) {
        if (c >= 0x80) return false;
    }
    return true;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

// For each multi-byte sequence, the lead byte gives its length, each following byte must be
// 10xxxxxx, and the decoded value must not be overlong, a surrogate or above U+10FFFF. Examples:
// C0 80 decodes to 0 in two bytes and fails; ED A0 80 is U+D800 and fails; F4 90 80 80 is U+110000
// and fails.
bool IsUtf8(std::string_view s)
{
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        // Lists are mostly ASCII: skip it eight bytes at a time.
        while (i + 8 <= n) {
            uint64_t word;
            // memcpy reads the eight bytes without an unaligned load. A high bit set in any of
            // them ends the fast skip, and the byte-wise check takes over from that position.
            std::memcpy(&word, s.data() + i, 8);
            if (word & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i >= n) break;
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len;
        unsigned cp;
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            // A stray continuation byte (0x80..0xBF), or any byte from 0xF8 upward, cannot start a
            // sequence.
            return false;
        }
        if (i + len > n) return false;
        for (int k = 1; k < len; ++k) {
            const unsigned char d = s[i + k];
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
            cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

// Starts from one output byte per input byte, then adds one for each character that needs two
// UTF-8 bytes and two for each that needs three. None needs four, because every windows-1252
// character is below U+10000. Example: 0x80 (U+20AC) counts 3 and 0xE9 counts 2.
size_t Utf8LengthOf1252(std::string_view s)
{
    size_t size = s.size();
    for (unsigned char c : s) {
        if (c >= 0x80) size += CharOf1252(c) >= 0x800 ? 2 : 1;
    }
    return size;
}

// Writes exactly as many bytes as Utf8LengthOf1252 counts for the same input, so `d` must have
// that much room.
char *Write1252AsUtf8(std::string_view s, char *d)
{
    for (unsigned char c : s) {
        const char16_t u = CharOf1252(c);
        if (u < 0x80) {
            *d++ = char(u);
            continue;
        }
        if (u < 0x800) {
            *d++ = char(0xC0 | (u >> 6));
        } else {
            *d++ = char(0xE0 | (u >> 12));
            *d++ = char(0x80 | ((u >> 6) & 0x3F));
        }
        *d++ = char(0x80 | (u & 0x3F));
    }
    return d;
}

std::string Cp1252ToUtf8(std::string_view s)
{
    // Sized exactly first: a list is tens of megabytes, and untouched room is not free.
    std::string out(Utf8LengthOf1252(s), '\0');
    Write1252AsUtf8(s, out.data());
    return out;
}

std::string AsUtf8(std::string s)
{
    // The mark is dropped before validation, so a file that starts with a BOM but holds
    // windows-1252 bytes is still converted.
    if (s.size() >= 3 && s.compare(0, 3, "\xEF\xBB\xBF") == 0) s.erase(0, 3);
    if (IsUtf8(s)) return s;
    return Cp1252ToUtf8(s);
}

std::string UpperUtf8(std::string_view s)
{
    // ASCII needs only a..z changed. Other valid UTF-8 goes through QString upper-casing, which
    // can change the byte length.
    if (isAscii(s)) {
        std::string out(s);
        for (char &c : out) {
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        }
        return out;
    }
    if (!IsUtf8(s)) return std::string(s);
    return QString::fromUtf8(s.data(), qsizetype(s.size())).toUpper().toStdString();
}

const char *MarkupEntity(char16_t c)
{
    switch (c) {
    case u'&':
        return "&amp;";
    case u'<':
        return "&lt;";
    case u'>':
        return "&gt;";
    case u'"':
        return "&quot;";
    case u'\'':
        return "&#39;";
    default:
        return nullptr;
    }
}

std::string EscapeMarkup(std::string_view s)
{
    std::string out;
    out.reserve(s.size() + 16);
    for (char c : s) {
        // Bytes of a multi-byte character are never one of the five.
        if (const char *entity = MarkupEntity(char16_t(static_cast<unsigned char>(c))))
            out += entity;
        else
            out += c;
    }
    return out;
}

// Example: "a b/é" gives "a%20b%2F%C3%A9"; the hex digits are always upper case.
std::string PercentEncode(std::string_view s)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string PercentDecode(std::string_view s, bool plusIsBlank)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        // An escape needs two following characters, both hex in either case. Otherwise the "%" is
        // copied and the next characters are read normally, so "%4G" stays "%4G".
        const int hi = c == '%' && i + 2 < s.size() ? hexValue(s[i + 1]) : -1;
        const int lo = hi >= 0 ? hexValue(s[i + 2]) : -1;
        if (lo >= 0) {
            out += char(hi * 16 + lo);
            i += 2;
        } else if (c == '+' && plusIsBlank) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace MUtil
