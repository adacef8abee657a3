// Small rules of the viewer's start-up, kept free of widgets so they are tested directly.
#pragma once

#include <QString>

namespace kx::tasks {

// The catalogue name used when neither host nor page gives a usable one.
inline const QString DefaultProgName = QStringLiteral("ricambi");

// The server link's base address: the page address up to, not including, its last "/"; the
// whole address when it holds none.
QString AppUrlFromPageUrl(const QString &url);

// The price list as stored offline: the decimal text of the number the setting starts with
// ("007x" -> "7", "abc" -> "0").
QString ListinoFromSetting(const QString &stored);

// " v. <major>.<minor>.<patch>".
QString VersionCaption(int major, int minor, int patch);

} // namespace kx::tasks
