// Freedesktop launcher files: the quoting of their Exec key and the names they may have.
#pragma once

#include <QString>
#include <QStringList>

namespace MUtil {

// One Exec argument, always in double quotes, with the escapes of both quoting levels.
QString DesktopExecQuote(const QString &argument);
// The arguments of an Exec value (field codes such as %f dropped, "%%" read as "%").
QStringList DesktopExecSplit(const QString &execValue);
// A text as a desktop-file string value ("\" doubled).
QString DesktopEscapeString(const QString &text);
// The content of the [Desktop Entry] group's `key`, unescaped; "" when absent.
QString DesktopEntryValue(const QString &fileText, const QString &key);
// A launcher name that stays a single file name in its folder.
bool IsSafeLauncherName(const QString &name);

} // namespace MUtil
