// The offline program's start-up and its setup mode.
#pragma once

#include <QString>

namespace quarvel {

// The program's own copy of the catalogue values: only the setup mode sets them.
struct SetupResult
{
    bool extracted = false;
    int entry = 0; // the "elenco" number used, 0 when nothing was registered
};

// Installs the catalogue archive `archive` into the user's data home, registers it as the active
// catalogue and puts a launcher for this program on the desktop.
SetupResult RunSetup(const QString &archive);

// Puts back an installed catalogue that a setup cut short (a crash or power loss between its
// renames) left aside, and removes what such a setup left behind. Leaves everything alone while
// a setup runs in another process.
void RecoverInterruptedSetup();

// The two-language texts of the program's own messages.
QString NoCatalogueText();
QString ExtractionFailedText();

} // namespace quarvel
