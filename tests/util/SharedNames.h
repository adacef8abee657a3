// File names the viewer and the catalogue server must judge alike: the viewer asks the server
// for dati/NAME only when its rule takes NAME, and the server serves NAME exactly then.
#pragma once

#include <string>
#include <vector>

namespace kxtest {

struct SharedName
{
    const char *what;
    std::string asked;  // the name in the request, before percent-encoding
    std::string onDisk; // the file made in dati/ for it ("" = none can be made)
    bool plain;         // the viewer's rule takes the name
};

inline std::vector<SharedName> sharedNames()
{
    const std::string longest = std::string(251, 'n') + ".jpg"; // 255 bytes
    std::string longestUtf8;                                    // 255 bytes, 127 letters
    for (int i = 0; i < 125; ++i)
        longestUtf8 += "\xC3\xA8";
    longestUtf8 += "x.jpg";
    return {
        {"dots inside a name", "A..B.jpg", "A..B.jpg", true},
        {"dots at the start", "...hidden.jpg", "...hidden.jpg", true},
        {"a name reserved elsewhere", "con.jpg", "con.jpg", true},
        {"UTF-8 letters", "Vite \xC3\xA8 bis.txt", "Vite \xC3\xA8 bis.txt", true},
        {"255 bytes", longest, longest, true},
        {"255 bytes of UTF-8", longestUtf8, longestUtf8, true},
        {"on disk in windows-1252, asked in UTF-8", "Caf\xC3\xA9.jpg", "Caf\xE9.jpg", true},
        {"asked in windows-1252", "Th\xE9.jpg", "Th\xE9.jpg", true},
        {"256 bytes", longest + "n", "", false},
        {"256 bytes of UTF-8", longestUtf8.substr(0, 250) + "xx.jpg", "", false},
        {"dot", ".", "", false},
        {"parent", "..", "", false},
        {"blanks only", "   ", "   ", false},
        {"slash", "a/b.jpg", "a/b.jpg", false},
        {"backslash", "a\\b.jpg", "a\\b.jpg", false},
        {"NUL", std::string("a\0b.jpg", 7), "", false},
        {"line feed", "a\nb.jpg", "a\nb.jpg", false},
        {"C0 control",
         "a\x01"
         "b.jpg",
         "a\x01"
         "b.jpg",
         false},
        {"DEL",
         "a\x7F"
         "b.jpg",
         "a\x7F"
         "b.jpg",
         false},
        {"C1 control in UTF-8",
         "a\xC2\x85"
         "b.jpg",
         "a\xC2\x85"
         "b.jpg",
         false},
        {"C1 control in windows-1252",
         "a\x81"
         "b.jpg",
         "a\x81"
         "b.jpg",
         false},
    };
}

} // namespace kxtest
