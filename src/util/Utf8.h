// The shared text rules on UTF-8 bytes, for code that keeps its text as bytes (the catalogue
// server): the same answers as the QString forms the viewer uses, without a text in between where
// the bytes are plain ASCII.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace MUtil {

// True when `s` is valid UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool IsUtf8(std::string_view s);
// windows-1252 bytes as UTF-8, with the table of Decode1252.
std::string Cp1252ToUtf8(std::string_view s);
// The same in two steps, for callers that hold their bytes in a buffer of their own: the length
// of the UTF-8 form, then the writer into room of that length (returns the end).
size_t Utf8LengthOf1252(std::string_view s);
char *Write1252AsUtf8(std::string_view s, char *out);
// The text as UTF-8: unchanged when valid, read as windows-1252 otherwise (lists and INI files
// written on Windows arrive that way); a UTF-8 byte order mark is dropped.
std::string AsUtf8(std::string s);

// Upper case with Qt's Unicode rules, as the viewer upper-cases the names and codes it sends.
// Bytes that are not valid UTF-8 are kept as they are.
std::string UpperUtf8(std::string_view s);

// Markup escaping for element text and attribute values (&, <, >, ", ').
std::string EscapeMarkup(std::string_view s);
// The reference that markup escaping writes for `c` ("&amp;" ...), nullptr for a character
// written as it is: the one table of both forms.
const char *MarkupEntity(char16_t c);

// Percent-encoding of one path or query component: every byte but letters, digits and "-_.~".
std::string PercentEncode(std::string_view s);
// "%41+b" -> "A b" (a "+" is a blank only with `plusIsBlank`, as in a query); a broken escape
// is kept as it is.
std::string PercentDecode(std::string_view s, bool plusIsBlank);

} // namespace MUtil
