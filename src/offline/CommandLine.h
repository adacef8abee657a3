// The offline program's command line and the names it derives from outside input, kept free of
// widgets so they are tested directly.
#pragma once

#include <QString>
#include <QStringList>

namespace quarvel {

struct Invocation
{
    enum Kind { Normal, Setup, Quit };
    Kind kind = Quit;
    QString folder; // Setup: the folder to install from, ending with "/"
    // Normal start on a deep link: the drawing to open and the part to show on it ("" for none).
    QString drawing, part;
};

// The program's arguments. "--drawing CODE" with an optional "--part CODE" (in either order,
// also written "--drawing=CODE") is a normal start that opens that drawing with that part
// outlined; a deep link without a drawing, with an unknown option or a missing value quits.
// Every other argument list goes to ParseCommandLine, joined by blanks, exactly as before.
Invocation ParseArguments(const QStringList &args);

// The arguments joined by blanks. Empty: a normal start. "/SETUP /" + folder (blanks around
// either part ignored, "SETUP" in any letter case): the setup mode. Only the first two "/" split
// the line, since a folder path holds "/" of its own; a folder that does not start with "/" had
// its root taken by the split ("/SETUP /media/cd" names /media/cd). Anything else: quit.
Invocation ParseCommandLine(const QString &commandLine);

// The folder path ending with "/", added when missing.
QString AddBackslash(const QString &folder);

// The catalogue archive to install from `folder`: the first "*.7z" in name order; "" when there
// is none or the first holds "wmf" in any letter case (picture archives, never a catalogue).
QString FindCatalogueArchive(const QString &folder);

// Whether the window system that Qt would pick can be reached, from the value of
// QT_QPA_PLATFORM and whether DISPLAY and WAYLAND_DISPLAY are set: without one a widget
// application aborts at start.
bool DisplayAvailable(const QString &platform, bool x11Display, bool waylandDisplay);
// The same for this process's environment.
bool DisplayAvailable();

} // namespace quarvel
