#include "offline/CommandLine.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace quarvel {

Invocation ParseCommandLine(const QString &commandLine)
{
    if (commandLine.isEmpty()) return {Invocation::Normal, {}, {}, {}};
    const qsizetype first = commandLine.indexOf(u'/');
    if (first < 0) return {};
    const qsizetype second = commandLine.indexOf(u'/', first + 1);
    const QString part1 =
        commandLine.mid(first + 1, second < 0 ? -1 : second - first - 1).trimmed();
    if (part1.toUpper() != u"SETUP"_s || second < 0) return {};
    QString folder = commandLine.mid(second + 1).trimmed();
    if (!folder.startsWith(u'/')) folder.prepend(u'/');
    return {Invocation::Setup, AddBackslash(folder), {}, {}};
}

Invocation ParseArguments(const QStringList &args)
{
    if (args.isEmpty() || !args.first().startsWith(u"--"_s))
        return ParseCommandLine(args.join(u' '));
    Invocation link{Invocation::Normal, {}, {}, {}};
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString name = args[i], value;
        const qsizetype eq = name.indexOf(u'=');
        if (eq > 0) {
            value = name.mid(eq + 1);
            name.truncate(eq);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            return {};
        }
        if (name == u"--drawing"_s)
            link.drawing = value;
        else if (name == u"--part"_s)
            link.part = value;
        else
            return {};
    }
    if (link.drawing.trimmed().isEmpty()) return {};
    return link;
}

QString AddBackslash(const QString &folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

QString FindCatalogueArchive(const QString &folder)
{
    // Hidden files ("._Demo.7z", left by copies through other systems) are never the archive;
    // the extension is matched in any letter case, as media often spell it.
    QStringList found = QDir(folder).entryList({u"*.7z"_s}, QDir::Files, QDir::Name);
    found.removeIf([](const QString &n) { return n.startsWith(u'.'); });
    if (found.isEmpty()) return {};
    const QString first = found.first().trimmed();
    if (first.contains(u"wmf"_s, Qt::CaseInsensitive)) return {};
    return first;
}

bool DisplayAvailable(const QString &platform, bool x11Display, bool waylandDisplay)
{
    if (platform.trimmed().isEmpty()) return x11Display || waylandDisplay;
    // "wayland;xcb": the first of the list that starts. Plugin options follow a ":".
    for (const QString &entry : platform.split(u';', Qt::SkipEmptyParts)) {
        const QString name = entry.section(u':', 0, 0).trimmed();
        if (name == QStringLiteral("xcb")) {
            if (x11Display) return true;
        } else if (name.startsWith(QStringLiteral("wayland"))) {
            if (waylandDisplay) return true;
        } else if (!name.isEmpty()) {
            return true; // offscreen, minimal, vnc, eglfs, linuxfb: no display server needed
        }
    }
    return false;
}

bool DisplayAvailable()
{
    return DisplayAvailable(qEnvironmentVariable("QT_QPA_PLATFORM"),
                            !qEnvironmentVariableIsEmpty("DISPLAY"),
                            !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
}

} // namespace quarvel
