// Desktop services: the desktop folder, launchers, the folder picker and the program that opens
// a document.
#include "util/AtomicFile.h"
#include "util/DesktopEntry.h"
#include "util/FileNames.h"
#include "util/MUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>

namespace MUtil {

namespace {

QString unescapeString(const QString &v)
{
    QString out;
    out.reserve(v.size());
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (v[i] != u'\\' || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        const QChar n = v[++i];
        if (n == u's')
            out += u' ';
        else if (n == u'n')
            out += u'\n';
        else if (n == u't')
            out += u'\t';
        else if (n == u'r')
            out += u'\r';
        else if (n == u'\\')
            out += u'\\';
        else
            out += QStringView(v).sliced(i - 1, 2); // kept for the Exec quoting level
    }
    return out;
}

// Control characters (below 0x20, and 0x7F) are refused in launcher fields because a newline
// inside a value would end the line and begin another key in the written file.
bool hasControl(const QString &s)
{
    return std::any_of(s.begin(), s.end(),
                       [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

// Returns the trimmed standard output of xdg-mime run with `args`. It returns "" when the tool is
// not on the path, fails to start, runs past 30 seconds (it is then killed and reaped), crashes or
// exits non-zero. Its input is closed first so it never waits for input.
QString runXdgMime(const QStringList &args)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (program.isEmpty()) return {};
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted()) return {};
    p.closeWriteChannel();
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Launchers this system writes carry this key, holding the name of the catalogue they open.
const QString kOwnLauncherKey = QStringLiteral("X-Kestrix-Catalogue");

// The launcher file for `catalogue` named `name` in `folder`: the one this system wrote for that
// catalogue under any of the names it may take, else the first free one of "name",
// "name (catalogue)", "name (2)", "name (3)" ...; a launcher of another program or another
// catalogue is never replaced. "" when none is free.
QString launcherPath(const QString &name, const QString &catalogue, const QString &folder)
{
    // The order of candidates matters: the plain name comes first, then the catalogue-qualified
    // name when the catalogue differs, then "(2)" through "(100)". Example: name "Parts" with
    // catalogue "Tractors" tries "Parts", "Parts (Tractors)", "Parts (2)", and so on.
    QStringList names{name};
    if (catalogue != name) names << name + QStringLiteral(" (%1)").arg(catalogue);
    for (int n = 2; n <= 100; ++n)
        names << name + QStringLiteral(" (%1)").arg(n);
    QString firstFree;
    // The whole list is scanned even after a free name is found, so that a launcher this catalogue
    // already owns under a later name is reused rather than duplicated.
    for (const QString &base : std::as_const(names)) {
        if (!IsSafeLauncherName(base)) continue;
        const QString path = QDir(folder).filePath(base + QStringLiteral(".desktop"));
        const QFileInfo info(path);
        // A dangling symbolic link does not exist, but it is not counted as free either, so the
        // file is never written through a link.
        if (!info.exists() && !info.isSymLink()) {
            if (firstFree.isEmpty()) firstFree = path;
            continue;
        }
        // Links, non-regular files and files over 256 KiB are skipped without being read. A file
        // is claimed only when its ownership key equals the escaped catalogue name, which is
        // exactly what MakeShortcut writes.
        if (info.isSymLink() || !info.isFile() || info.size() > 256 * 1024) continue;
        QFile f(path);
        if (f.open(QIODevice::ReadOnly) &&
            DesktopEntryValue(QString::fromUtf8(f.readAll()), kOwnLauncherKey) ==
                DesktopEscapeString(catalogue).trimmed())
            return path;
    }
    return firstFree;
}

} // namespace

QString DesktopExecQuote(const QString &argument)
{
    QString q = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') q += u'\\';
        if (c == u'%') q += u'%';
        q += c;
    }
    q += u'"';
    return DesktopEscapeString(q);
}

QString DesktopEscapeString(const QString &text)
{
    QString out = text;
    out.replace(u'\\', QStringLiteral("\\\\"));
    return out;
}

// Removes the string-level escapes first. Then blanks outside quotes separate words, a quoted
// backslash takes the next character literally, and %% gives %. A field code at the start of a
// word marks that word as the file list, and the word is dropped; a code inside a word is dropped
// on its own. Example: "/usr/bin/viewer" --open %U gives two arguments, /usr/bin/viewer and
// --open.
QStringList DesktopExecSplit(const QString &execValue)
{
    const QString v = unescapeString(execValue);
    QStringList args;
    QString cur;
    bool any = false, quoted = false, fieldOnly = false;
    auto flush = [&] {
        if (any && !fieldOnly) args << cur;
        cur.clear();
        any = fieldOnly = false;
    };
    for (qsizetype i = 0; i < v.size(); ++i) {
        const QChar c = v[i];
        if (quoted) {
            if (c == u'\\' && i + 1 < v.size())
                cur += v[++i];
            else if (c == u'"')
                quoted = false;
            else if (c == u'%' && i + 1 < v.size() && v[i + 1] == u'%')
                cur += v[++i];
            else
                cur += c;
        } else if (c == u' ' || c == u'\t') {
            flush();
        } else if (c == u'"') {
            // Setting `any` here keeps an empty pair of quotes as an empty argument.
            quoted = any = true;
        } else if (c == u'%' && i + 1 < v.size()) {
            const QChar code = v[++i];
            if (code == u'%') {
                cur += code;
            } else if (!any) {
                any = fieldOnly = true; // a field code on its own: the caller's file list
            }
        } else {
            cur += c;
            any = true;
        }
    }
    flush();
    return args;
}

// Returns the trimmed value of the first line inside the [Desktop Entry] group whose key equals
// `key` exactly, or "" when there is none. Other groups and # comments are skipped, and a
// localized key such as Name[it] does not match Name.
QString DesktopEntryValue(const QString &fileText, const QString &key)
{
    bool inGroup = false;
    for (QString line : fileText.split(u'\n')) {
        line = line.trimmed();
        if (line.startsWith(u'[')) {
            inGroup = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        if (!inGroup || line.startsWith(u'#')) continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0 && line.left(eq).trimmed() == key) return line.mid(eq + 1).trimmed();
    }
    return {};
}

bool IsSafeLauncherName(const QString &name)
{
    // The launcher's file name, ".desktop" included, holds at most 255 bytes.
    return IsPlainFileName(name) && IsPlainFileName(name + QStringLiteral(".desktop"));
}

// Only the desktop folder id is served. Any other id gives "", and so does a system with no
// writable desktop location.
QString GetSpecialFolderPath(int folderId)
{
    if (folderId != CSIDL_DESKTOP) return {};
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

bool MakeShortcut(const QString &target, const QString &name, const QString &folder,
                  const QStringList &arguments, const QString &catalogue)
{
    // Every value that ends up in the file is checked before anything is written. A bad launcher
    // name, an empty target, control characters or a missing folder give false and leave the
    // folder unchanged.
    if (!IsSafeLauncherName(name) || target.isEmpty() || hasControl(target) ||
        std::any_of(arguments.begin(), arguments.end(), hasControl) || !QFileInfo(folder).isDir())
        return false;
    // When no catalogue is given, the launcher name itself serves as the ownership key, so a later
    // call with the same name finds and replaces this launcher.
    const QString owner = catalogue.isEmpty() ? name : catalogue;
    if (hasControl(owner)) return false;
    const QString path = launcherPath(name, owner, folder);
    if (path.isEmpty()) return false;
    QString exec = DesktopExecQuote(target);
    for (const QString &a : arguments)
        exec += u' ' + DesktopExecQuote(a);
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Version=1.0\n");
    // Name= takes the base name of the chosen file, so a launcher that had to become "name
    // (2).desktop" also shows as "name (2)".
    text +=
        QStringLiteral("Name=") + DesktopEscapeString(QFileInfo(path).completeBaseName()) + u'\n';
    text += QStringLiteral("Exec=") + exec + u'\n';
    text += QStringLiteral("Icon=quarvel\n"); // installed with the offline program
    text += QStringLiteral("Terminal=false\n");
    text += kOwnLauncherKey + u'=' + DesktopEscapeString(owner) + u'\n';
    // Desktop files are UTF-8 whatever the locale; desktops start only launchers marked
    // executable.
    return WriteFileAtomically(path, text.toUtf8(), AtomicFile::Executable);
}

// Finds the executable that opens `documentPath` by default, in four steps: the MIME type of the
// file, the default handler id from xdg-mime, that desktop file in the applications folders, then
// the first word of its Exec line. Any failed step gives "".
QString FindAssociatedProgram(const QString &documentPath)
{
    if (documentPath.isEmpty() || !QFileInfo(documentPath).isFile()) return {};
    const QMimeType type = QMimeDatabase().mimeTypeForFile(documentPath);
    if (!type.isValid()) return {};
    const QString answer =
        runXdgMime({QStringLiteral("query"), QStringLiteral("default"), type.name()});
    // xdg-mime may answer with several ids, and only the first one, up to a ";" or a line end, is
    // used. An id holding "/" is refused.
    const QString id = answer.section(u';', 0, 0).section(u'\n', 0, 0).trimmed();
    if (id.isEmpty() || !id.endsWith(QStringLiteral(".desktop")) || id.contains(u'/')) return {};
    QString file = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, id);
    // "vendor-app.desktop" may live as applications/vendor/app.desktop.
    for (qsizetype dash = id.indexOf(u'-'); file.isEmpty() && dash > 0;
         dash = id.indexOf(u'-', dash + 1)) {
        // Each dash is tried on its own as a folder separator, from left to right:
        // "org-app-viewer.desktop" tries "org/app-viewer.desktop" and then
        // "org-app/viewer.desktop".
        QString nested = id;
        nested[dash] = u'/';
        file = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, nested);
    }
    if (file.isEmpty()) return {};
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QStringList args =
        DesktopExecSplit(DesktopEntryValue(QString::fromUtf8(f.readAll()), QStringLiteral("Exec")));
    if (args.isEmpty()) return {};
    const QString program = args.first();
    // An absolute program path is returned only when it is executable. A bare name is searched on
    // PATH and gives "" when it is not found.
    if (QDir::isAbsolutePath(program))
        return QFileInfo(program).isExecutable() ? program : QString();
    return QStandardPaths::findExecutable(program);
}

} // namespace MUtil
