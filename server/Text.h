// Text helpers of the catalogue server: case folding, escaping, file-name checks.
#pragma once

#include <string>
#include <string_view>

namespace kxs {

// Upper case of a UTF-8 text, with the same Unicode rules as the viewer (which sends file names and
// codes upper-cased). Invalid UTF-8 bytes are kept as they are.
std::string upper(std::string_view s);
std::string trim(std::string_view s);

// Markup escaping for element text and attribute values (&, <, >, ", ').
std::string escapeXml(std::string_view s);
// Percent-encoding of one query or path component.
std::string urlEncode(std::string_view s);

// True when `s` is valid UTF-8.
bool isUtf8(std::string_view s);
// Windows-1252 bytes to UTF-8 (lists and INI files written on Windows arrive that way).
std::string cp1252ToUtf8(std::string_view s);
// The text as UTF-8: unchanged when valid, converted from windows-1252 otherwise; a UTF-8 byte
// order mark is dropped.
std::string asUtf8(std::string s);

// A bare file name that stays inside its folder: not empty, at most 255 bytes, no "/", "\",
// "..", NUL or other control characters.
bool isSafeFileName(std::string_view name);
// A price-list or similar identifier: 1 to 64 letters, digits, "-" or "_".
bool isSafeToken(std::string_view s);

// Reads a whole file; false when it cannot be read.
bool readFile(const std::string &path, std::string &out);

} // namespace kxs
