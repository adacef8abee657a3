// The offline program's start-up and its setup mode.
#pragma once

#include <QString>

namespace quarvel {

// The program's own copy of the catalogue values: only the setup mode sets them.
struct SetupResult
{
    bool extracted = false;
    int entry = 0; // the "elenco" number used, 0 when nothing was registered
    bool launcher = false;
    bool complete() const { return extracted && entry > 0 && launcher; }
};

// Installs the catalogue archive `archive` into the user's data home, registers it as the active
// catalogue and puts a launcher on the desktop that opens this catalogue with this program. Each
// step that fails is reported (a message box, on standard error in setup mode) and ends it.
SetupResult RunSetup(const QString &archive);
// RunSetup on the first catalogue archive in a setup folder (FindCatalogueArchive), or on the
// archive itself when that is named; a folder that does not exist or holds no archive is reported.
SetupResult InstallFrom(const QString &folderOrArchive);

// Puts back an installed catalogue that a setup cut short (a crash or power loss between its
// renames) left aside, and removes what such a setup left behind. Leaves everything alone while
// a setup runs in another process.
void RecoverInterruptedSetup();

// The two-language texts of the program's own messages.
QString NoCatalogueText();
QString ExtractionFailedText();
// A normal start on a catalogue that is not installed.
QString NotInstalledText(const QString &name);

} // namespace quarvel
