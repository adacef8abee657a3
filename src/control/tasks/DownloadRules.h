// Rules of the download-all, setup and documentation commands, kept free of widgets so they are
// tested directly.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kx::tasks {

// The setup program's file name from the page element's href: the text after its last "/" (the
// whole value when it holds none); "" when that is no plain file name (a "\", "..", a control
// character...), so a page can never name a file outside the data folder.
QString SetupProgramName(const QString &href);

// Whether a list answer may replace the list file: never when the request failed or its answer
// was malformed (the link then gives ""), nor when it is not a readable list; a readable list
// with no rows does, since the server has no rows now.
bool ListAnswerReplaces(const QString &answer);
// True when the file at `path` holds exactly `bytes` (read piece by piece, never whole).
bool FileHolds(const QString &path, const QByteArray &bytes);

// Whether the file at `path` may be handed to the program the desktop associates with it: a
// document (PDF, HTML, text, image, office file), judged by its name and by its content alike, so
// a script or program never runs whatever its name says.
bool IsOpenableDocument(const QString &path);

// The offline program to put on the desktop: in the library's install layout
// (<libdir>/../bin/quarvel, which is also the build tree's layout, or one level higher for a
// multiarch libdir), else beside the running program; "" when none exists.
QString OfflineProgramPath();

// The documentation file of `language`: "help" + its number under "infogen" of the catalogue INI
// file, "helpit.pdf" when missing (and then written back).
QString DocumentationFile(int language);

// The partial-failure message of download all: `intro`, the number of names, then up to ten of
// them one a line, and "..." when there are more.
QString FailedFilesMessage(const QString &intro, const QStringList &names);

// The progress bar works in hundredths of a percent, so fractional steps are not rounded away.
inline int ProgressUnits(double percent)
{
    return int(percent * 100.0 + 0.5);
}
inline constexpr int ProgressRange = 10000;

} // namespace kx::tasks
