// Text helpers of the catalogue server that only it needs; the rules it shares with the viewer
// (names, code pages, escaping, percent-coding, case) are in util/.
#pragma once

#include "util/FileNames.h"
#include "util/Utf8.h"

#include <string>
#include <string_view>

namespace kxs {

std::string trim(std::string_view s);

// A price-list or similar identifier: 1 to 64 letters, digits, "-" or "_".
bool isSafeToken(std::string_view s);

// Reads a whole file; false when it cannot be read.
bool readFile(const std::string &path, std::string &out);

} // namespace kxs
