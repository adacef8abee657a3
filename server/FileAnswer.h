// The answer for one file of the file folder, as caches and proxies expect it: validators
// (Last-Modified, ETag), conditional GET (304), one byte range (206), HEAD.
#pragma once

#include "HttpMessage.h"

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace kxs {

// The file at `path` sent with `type`; 404 when it cannot be opened.
HttpResponse fileAnswer(const std::string &path, const std::string &type, const HttpRequest &req);

// The three date forms HTTP allows; nullopt when `s` is none of them.
std::optional<std::time_t> parseHttpDate(std::string_view s);

// First and last byte of a "bytes=" range over a body of `size` bytes. nullopt when the header
// is to be ignored (not one range, or not understood); first > last when it cannot be met.
struct ByteRange
{
    long long first = 0;
    long long last = -1;
};
std::optional<ByteRange> parseRange(std::string_view header, long long size);

} // namespace kxs
