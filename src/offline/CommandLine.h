// The offline program's command line and the names it derives from outside input, kept free of
// widgets so they are tested directly.
#pragma once

#include <QString>
#include <QStringList>

namespace quarvel {

struct Invocation
{
    // Quit: the arguments make no sense (`error` says why); Help and Version: print and end.
    enum Kind { Normal, Setup, Quit, Help, Version };
    Kind kind = Quit;
    QString folder; // Setup: the folder to install from, ending with "/"
    // Normal start on a deep link: the drawing to open and the part to show on it ("" for none).
    QString drawing, part;
    // Normal start: the installed catalogue to open ("" for the active one).
    QString catalogue;
    QString error; // Quit: what is wrong with the arguments
};

// The program's arguments. Options ("-h", "--help", "--version", "--catalogue NAME",
// "--drawing CODE" with an optional "--part CODE", in any order, also written "--name=VALUE")
// make a normal start that opens that catalogue, that drawing with that part outlined; a part
// without a drawing, an unknown option or a missing value quits with the reason. Every other
// argument list goes to ParseCommandLine, joined by blanks, exactly as before.
Invocation ParseArguments(const QStringList &args);

// Whether `arg` is a "kestrix:" link (its scheme in any letter case).
bool IsLink(const QString &arg);
// A "kestrix://open?catalogue=NAME&drawing=CODE&part=CODE" link (values percent-encoded; the
// catalogue and the part may be left out): a normal start on that drawing and part. A link
// without a drawing, of another kind, or naming a catalogue that cannot be a catalogue's name
// quits with the reason. A single argument that is a link is read so by ParseArguments.
Invocation ParseLink(const QString &link);

// The usage lines that "--help" prints and a wrong command line is answered with.
QString UsageText();

// The arguments joined by blanks. Empty: a normal start. "/SETUP /" + folder (blanks around
// either part ignored, "SETUP" in any letter case): the setup mode. Only the first two "/" split
// the line, since a folder path holds "/" of its own; a folder that does not start with "/" had
// its root taken by the split ("/SETUP /media/cd" names /media/cd). Anything else: quit, with
// the reason.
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
