// The one rule for names that come from outside (the server, a page, an archive) and become a
// file or folder name: such a name never leaves its folder.
#pragma once

#include <QString>
#include <QStringView>

#include <string_view>

namespace MUtil {

// File systems hold names of at most 255 bytes (the UTF-8 form of the name).
constexpr qsizetype MaxNameBytes = 255;

// A catalogue name also names "Setup_<name>.exe", "<name>.ini", "<name>.7z" and its launcher
// "<name>.desktop" (or "<name> (2).desktop" ... when another program's launcher has the name):
// it leaves room for the longest of them.
constexpr qsizetype MaxProgNameBytes = MaxNameBytes - qsizetype(sizeof(" (100).desktop") - 1);

// True for a name that stays one file in its folder: not empty nor only blanks, not "." or "..",
// no "/", "\", NUL or control character, no broken UTF-16, at most MaxNameBytes bytes. Dots
// inside a name are ordinary letters ("A..B.jpg" is a plain name).
bool IsPlainFileName(QStringView name);
// The same rule on a name held as UTF-8 bytes (a request, a folder listing); bytes that are not
// valid UTF-8 are no plain name.
bool IsPlainFileName(std::string_view utf8);

// `name` cut to at most `maxBytes` bytes of UTF-8, between characters (never inside one, nor
// between the two halves of a surrogate pair).
QString CutToBytes(QStringView name, qsizetype maxBytes);

// A name from outside made plain: "/", "\", NUL, control characters and broken UTF-16 become
// "_", blanks and dots at both ends go (file managers hide or trim them), and the rest is cut to
// `maxBytes`. "" when nothing readable is left (only "_", blanks and dots).
QString SafeFileName(QStringView name, qsizetype maxBytes = MaxNameBytes);

// A catalogue name (page title, archive title, catalogue title) made safe to name the data
// folder, its INI file, the settings section, the setup files and the launcher; `fallback` when
// nothing readable is left.
QString SafeProgName(QStringView name, const QString &fallback);

// The per-user data folder of a catalogue: "$XDG_DATA_HOME/Quarvel/<progName>" (by default
// "~/.local/share/Quarvel/<progName>"), no trailing "/".
QString DefaultDataFolder(const QString &progName);

} // namespace MUtil
