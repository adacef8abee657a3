/*
 * Turns the program's arguments into an Invocation. ParseArguments sends a lone link to ParseLink,
 * arguments not starting with "-" to the slash command line (joined by spaces), and the rest
 * through its own option loop. Every rejection comes back as an Invocation whose error text is set
 * by quit. The file also holds helpers for setup folders: a trailing slash and finding the
 * archive. DisplayAvailable decides from the platform list and display variables whether a window
 * can open.
 */
#include "offline/CommandLine.h"

#include "util/CatalogueNames.h"
#include "util/FileNames.h"

#include <QDir>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace quarvel {

namespace {

// Only the error is set; every other field keeps Invocation's defaults.
Invocation quit(const QString &why)
{
    Invocation q;
    q.error = why;
    return q;
}

} // namespace

Invocation ParseCommandLine(const QString &commandLine)
{
    Invocation normal;
    normal.kind = Invocation::Normal;
    if (commandLine.isEmpty()) return normal;
    const QString unknown = u"unknown command line: "_s + commandLine;
    // Text before the first slash is ignored. For example, "/SETUP /media/cd" has first 0 and
    // second 7, so part1 is "SETUP" and the folder becomes "/media/cd/".
    const qsizetype first = commandLine.indexOf(u'/');
    if (first < 0) return quit(unknown);
    const qsizetype second = commandLine.indexOf(u'/', first + 1);
    const QString part1 =
        commandLine.mid(first + 1, second < 0 ? -1 : second - first - 1).trimmed();
    // The command word is matched in any letter case.
    if (part1.toUpper() != u"SETUP"_s) return quit(unknown);
    if (second < 0) return quit(u"/SETUP needs the setup folder: /SETUP /FOLDER"_s);
    QString folder = commandLine.mid(second + 1).trimmed();
    // The second slash was consumed as a separator, so it is put back to make the folder absolute.
    if (!folder.startsWith(u'/')) folder.prepend(u'/');
    Invocation setup;
    setup.kind = Invocation::Setup;
    setup.folder = AddBackslash(folder);
    return setup;
}

bool IsLink(const QString &arg)
{
    // The scheme and its colon are matched in any letter case.
    return arg.startsWith(MUtil::Names::LinkScheme + u':', Qt::CaseInsensitive);
}

Invocation ParseLink(const QString &link)
{
    namespace Names = MUtil::Names;
    const QString bad = u"not a link that quarvel opens: "_s + link;
    // StrictMode makes malformed percent-encoding an invalid URL, which is rejected below.
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(Names::LinkScheme, Qt::CaseInsensitive) != 0)
        return quit(bad);
    // "kestrix://open?..." has it as the host, "kestrix:open?..." as the path.
    QString path = url.path();
    // Removing every slash lets "open", "/open" and "open/" all read as the same command.
    path.remove(u'/');
    const QString what = url.host().isEmpty() ? path : url.host();
    // A link that has both a host and a further path is rejected, even when the host is the open
    // command.
    if (what.compare(Names::LinkOpen, Qt::CaseInsensitive) != 0 ||
        (!url.host().isEmpty() && !path.isEmpty()))
        return quit(bad);
    Invocation start;
    start.kind = Invocation::Normal;
    // Split before decoding: a value may hold "&" or "=" of its own, percent-encoded.
    for (const QString &pair : url.query(QUrl::FullyEncoded).split(u'&', Qt::SkipEmptyParts)) {
        // The key is the text before the first "=" and the value everything after it. For example,
        // "drawing=A%26B" gives value "A&B". Keys match exactly, and a repeated key keeps its last
        // value.
        const QString key = pair.section(u'=', 0, 0);
        const QString value = QUrl::fromPercentEncoding(pair.section(u'=', 1).toUtf8());
        if (key == Names::LinkCatalogueKey)
            start.catalogue = value;
        else if (key == Names::LinkDrawingKey)
            start.drawing = value;
        else if (key == Names::LinkPartKey)
            start.part = value;
        // Other keys, from a later version, are left for it.
    }
    // A drawing of only spaces counts as missing.
    if (start.drawing.trimmed().isEmpty()) return quit(u"the link names no drawing: "_s + link);
    // The name picks a catalogue of this user's register, and nothing else.
    if (!start.catalogue.isEmpty() && !MUtil::IsPlainFileName(start.catalogue))
        return quit(u"the link names no catalogue of this computer: "_s + link);
    return start;
}

Invocation ParseArguments(const QStringList &args)
{
    // Only a single argument is tried as a link; a link among other arguments goes on to the
    // checks below.
    if (args.size() == 1 && IsLink(args.first())) return ParseLink(args.first());
    // No arguments join to an empty string, which ParseCommandLine answers with a normal start.
    if (args.isEmpty() || !args.first().startsWith(u'-')) return ParseCommandLine(args.join(u' '));
    Invocation start;
    start.kind = Invocation::Normal;
    const QStringList withValue = {u"--catalogue"_s, u"--drawing"_s, u"--part"_s};
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString name = args[i], value;
        // Help or version wins as soon as it is met, whatever follows it.
        if (name == u"-h"_s || name == u"--help"_s || name == u"--version"_s) {
            Invocation print;
            print.kind = name == u"--version"_s ? Invocation::Version : Invocation::Help;
            return print;
        }
        const qsizetype eq = name.indexOf(u'=');
        // "--drawing=X" splits here. A leading "=" gives eq 0 and is not split, so that name is
        // unknown below.
        if (eq > 0) {
            value = name.mid(eq + 1);
            name.truncate(eq);
        }
        if (!withValue.contains(name)) return quit(u"unknown option: "_s + args[i]);
        // Without "=", the next argument is the value. A trailing option with nothing after it
        // keeps an empty value and is rejected next.
        if (eq <= 0 && i + 1 < args.size()) value = args[++i];
        // A value of only spaces is rejected; a repeated option keeps its last value.
        if (value.trimmed().isEmpty()) return quit(name + u" needs a value"_s);
        if (name == withValue[0])
            start.catalogue = value;
        else if (name == withValue[1])
            start.drawing = value;
        else
            start.part = value;
    }
    // A part is only located on a named drawing.
    if (!start.part.isEmpty() && start.drawing.isEmpty()) return quit(u"--part needs --drawing"_s);
    return start;
}

QString UsageText()
{
    return u"usage: quarvel [--catalogue NAME] [--drawing CODE [--part CODE]]\n"
           u"       quarvel /SETUP /FOLDER\n"
           u"       quarvel --help | --version\n"_s;
}

QString AddBackslash(const QString &folder)
{
    // For example, "/media/cd" gives "/media/cd/", and a folder already ending in "/" is returned
    // unchanged.
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

QString FindCatalogueArchive(const QString &folder)
{
    // Hidden files ("._Demo.7z", left by copies through other systems) are never the archive;
    // the extension is matched in any letter case, as media often spell it.
    QStringList found = QDir(folder).entryList({u"*.7z"_s}, QDir::Files, QDir::Name);
    found.removeIf([](const QString &n) { return n.startsWith(u'.'); });
    // No archive gives an empty string.
    if (found.isEmpty()) return {};
    const QString first = found.first().trimmed();
    // Only the first name in sorted order is considered: if it contains "wmf" in any case, the
    // result is empty even when other archives follow.
    if (first.contains(u"wmf"_s, Qt::CaseInsensitive)) return {};
    return first;
}

bool DisplayAvailable(const QString &platform, bool x11Display, bool waylandDisplay)
{
    // With no platform set, Qt's default needs either an X11 or a Wayland display.
    if (platform.trimmed().isEmpty()) return x11Display || waylandDisplay;
    // "wayland;xcb": the first of the list that starts. Plugin options follow a ":".
    for (const QString &entry : platform.split(u';', Qt::SkipEmptyParts)) {
        // For example, "wayland-egl:opt" gives the name "wayland-egl", which counts as Wayland.
        const QString name = entry.section(u':', 0, 0).trimmed();
        if (name == QStringLiteral("xcb")) {
            if (x11Display) return true;
        } else if (name.startsWith(QStringLiteral("wayland"))) {
            if (waylandDisplay) return true;
        } else if (!name.isEmpty()) {
            return true; // offscreen, minimal, vnc, eglfs, linuxfb: no display server needed
        }
    }
    // Every listed entry was xcb or wayland without its display, or the list was only separators.
    return false;
}

bool DisplayAvailable()
{
    // Reads the platform list and both display variables from the environment.
    return DisplayAvailable(qEnvironmentVariable("QT_QPA_PLATFORM"),
                            !qEnvironmentVariableIsEmpty("DISPLAY"),
                            !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
}

} // namespace quarvel
