/*
 * Small helpers for text and files: trimming spaces, tabs, CR and LF from both ends of a string,
 * checking that an identifier is 1 to 64 ASCII letters, digits, "-" or "_", and reading a whole
 * file in binary into a string.
 */
#include "Text.h"

#include <fstream>
#include <sstream>

namespace kxs {

std::string trim(std::string_view s)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t b = 0, e = s.size();
    while (b < e && blank(s[b]))
        ++b;
    while (e > b && blank(s[e - 1]))
        --e;
    return std::string(s.substr(b, e - b));
}

bool isSafeToken(std::string_view s)
{
    if (s.empty() || s.size() > 64) return false;
    for (char c : s) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

bool readFile(const std::string &path, std::string &out)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    if (size < 0) return false;
    out.resize(size_t(size));
    in.seekg(0);
    in.read(out.data(), size);
    // When fewer bytes arrive than the size tellg reported, the string keeps only the bytes
    // actually read, so it never ends in unread zero padding.
    out.resize(size_t(in.gcount()));
    return !in.bad();
}

} // namespace kxs
