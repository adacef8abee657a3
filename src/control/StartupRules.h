// Small rules of the viewer's start-up, kept free of widgets so they are tested directly.
#pragma once

#include <QString>

namespace kx::startup {

// The catalogue name used when neither host nor page gives a usable one.
inline const QString DefaultProgName = QStringLiteral("ricambi");

// A page title made safe to name the data folder, the INI file, the settings section and the
// launcher: separators, "..", NUL and control characters become "_", blanks and dots at the ends
// go, and the name is cut to a sane length. A title left with nothing readable gives "ricambi".
QString SafeProgName(const QString &title);

// True for a plain file name that stays in its folder (no separator, no "..", no control
// character, not empty, not absurdly long).
bool IsPlainFileName(const QString &name);

// The server link's base address: the page address up to, not including, its last "/"; the
// whole address when it holds none.
QString AppUrlFromPageUrl(const QString &url);

// The price list as stored offline: the decimal text of the number the setting starts with
// ("007x" -> "7", "abc" -> "0").
QString ListinoFromSetting(const QString &stored);

// "$XDG_DATA_HOME/Quarvel/<name>" (the per-user data home), no trailing "/".
QString DefaultDataFolder(const QString &progName);

// " v. <major>.<minor>.<patch>".
QString VersionCaption(int major, int minor, int patch);

} // namespace kx::startup
