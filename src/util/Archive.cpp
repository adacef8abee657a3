// Archives through the 7-Zip program, started with an argument list (never through a shell) in
// the work folder, so the caller's current directory never changes.
#include "util/ArchiveListing.h"
#include "util/MUtil.h"
#include "util/SettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStorageInfo>

#include <algorithm>
#include <limits>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace MUtil {

namespace {

// Archives may be large: no short limit, but a process that never ends is stopped.
constexpr int kArchiveTimeoutMs = 60 * 60 * 1000;

struct RunResult
{
    bool finished = false;
    int exitCode = -1;
    QString output;
};

RunResult runSevenZip(const QStringList &args, const QString &workFolder = QString())
{
    RunResult r;
    const QString program = SevenZipProgram();
    if (program.isEmpty()) return r;
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    if (!workFolder.isEmpty()) p.setWorkingDirectory(workFolder);
    p.setProcessChannelMode(QProcess::MergedChannels);
    // 7-Zip ends with the program that started it: a viewer killed in the middle of a setup
    // leaves no child compressing on.
    const pid_t parent = ::getpid();
    p.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(1);
    });
    p.start();
    if (!p.waitForStarted()) return r;
    // No answer will ever come from us: a question (a password) ends the run instead of hanging.
    p.closeWriteChannel();
    if (!p.waitForFinished(kArchiveTimeoutMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.finished = p.exitStatus() == QProcess::NormalExit;
    r.exitCode = p.exitCode();
    r.output = QString::fromUtf8(p.readAll());
    return r;
}

bool succeeded(const RunResult &r)
{
    return r.finished && r.exitCode == 0;
}

// A path argument is never read as a switch.
QString pathArgument(const QString &path)
{
    return path.startsWith(u'-') ? QStringLiteral("./") + path : path;
}

bool isPlainName(const QString &n)
{
    return !n.isEmpty() && !n.contains(u'*') && !n.contains(u'?') && !n.startsWith(u'-') &&
           !n.startsWith(u'@');
}

} // namespace

QStringList SplitArguments(const QString &text)
{
    QStringList args;
    QString current;
    bool inQuotes = false, any = false;
    for (const QChar c : text) {
        if (c == u'"') {
            inQuotes = !inQuotes;
            any = true;
        } else if (c == u' ' && !inQuotes) {
            if (any) args << current;
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (any) args << current;
    return args;
}

std::optional<QList<ArchiveEntry>> ParseTechnicalListing(const QString &listing)
{
    const QStringList lines = listing.split(u'\n');
    qsizetype i = 0;
    while (i < lines.size() && lines[i].trimmed() != QStringLiteral("----------"))
        ++i;
    if (i == lines.size()) return std::nullopt;
    QList<ArchiveEntry> entries;
    for (++i; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(u'\r')) line.chop(1);
        const qsizetype eq = line.indexOf(QStringLiteral(" = "));
        const QString name = eq < 0 ? line.trimmed() : line.left(eq);
        const QString value = eq < 0 ? QString() : line.mid(eq + 3);
        if (name == QStringLiteral("Path")) {
            entries.append({value, false});
        } else if (entries.isEmpty()) {
            continue;
        } else if (name == QStringLiteral("Size")) {
            bool ok = false;
            const qint64 n = value.trimmed().toLongLong(&ok);
            entries.last().size = ok && n >= 0 ? n : -1;
        } else if (name == QStringLiteral("Folder")) {
            entries.last().folder = value.trimmed() == QStringLiteral("+");
        } else if (name == QStringLiteral("Attributes")) {
            // Unix mode string after the classic letters: "A lrwxrwxrwx".
            for (const QString &part : value.split(u' ', Qt::SkipEmptyParts))
                if (part.size() == 10 && part.startsWith(u'l')) entries.last().link = true;
        } else if ((name == QStringLiteral("Symbolic Link") ||
                    name == QStringLiteral("Hard Link") || name == QStringLiteral("Link")) &&
                   !value.trimmed().isEmpty()) {
            entries.last().link = true;
        }
    }
    return entries;
}

bool IsContainedEntryPath(const QString &path)
{
    if (path.startsWith(u'/') || path.startsWith(u'\\')) return false;
    if (path.size() >= 2 && path[1] == u':' && path[0].isLetter()) return false;
    for (const QString &piece : path.split(QRegularExpression(QStringLiteral("[/\\\\]"))))
        if (piece == QStringLiteral("..")) return false;
    return true;
}

std::optional<qint64> UnpackedTotal(const QList<ArchiveEntry> &entries)
{
    qint64 total = 0;
    for (const ArchiveEntry &e : entries) {
        if (e.folder) continue;
        if (e.size < 0 || e.size > std::numeric_limits<qint64>::max() - total) return std::nullopt;
        total += e.size;
    }
    return total;
}

bool UnpackedSizeFits(qint64 unpacked, qint64 limit, qint64 available)
{
    if (unpacked < 0 || unpacked > limit) return false;
    if (available < 0) return true;
    // Leave room for the rest of the system: 64 MB, or a twentieth of what the archive needs.
    const qint64 margin = std::max<qint64>(qint64(64) << 20, unpacked / 20);
    return unpacked <= available - margin;
}

qint64 ArchiveLimitBytes()
{
    constexpr qint64 defaultMb = 2048;
    bool ok = false;
    const qint64 mb =
        SettingsStore::GetSetting(SettingsStore::App, QStringLiteral("rete"),
                                  QStringLiteral("maxarchivio"), QString::number(defaultMb))
            .trimmed()
            .toLongLong(&ok);
    // Up to some thousands of terabytes: more would overflow bytes.
    if (!ok || mb <= 0 || mb > (qint64(1) << 40)) return defaultMb << 20;
    return mb << 20;
}

QString QuoteIfSpaced(const QString &text)
{
    return text.contains(u' ') ? u'"' + text + u'"' : text;
}

QString SevenZipProgram()
{
    for (const char *name : {"7zz", "7z"}) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty()) return found;
    }
    return {};
}

bool ArchiveAdd(const QString &archive, const QString &fileList, const QString &workFolder)
{
    if (archive.isEmpty() || !QFileInfo(workFolder).isDir()) return false;
    QStringList args{QStringLiteral("a"), pathArgument(archive)};
    args << SplitArguments(fileList);
    return succeeded(runSevenZip(args, workFolder));
}

namespace {

bool extractChecked(const QString &archive, const QString &names, const QString &destFolder,
                    bool testFirst)
{
    if (archive.isEmpty() || destFolder.isEmpty() || !QFileInfo(archive).isFile()) return false;
    const QString arc = pathArgument(QFileInfo(archive).absoluteFilePath());
    // The listing first: it costs nothing, while the test unpacks everything. Only 7-Zip's own
    // format is opened, whose listed sizes are the sizes it unpacks to.
    const QString type = QStringLiteral("-t7z");
    const RunResult list = runSevenZip({QStringLiteral("l"), QStringLiteral("-slt"), type, arc});
    if (!succeeded(list)) return false;
    const auto entries = ParseTechnicalListing(list.output);
    if (!entries) return false;
    // Nothing may land outside the destination: refuse the whole archive if an entry would.
    for (const ArchiveEntry &e : *entries)
        if (e.link || !IsContainedEntryPath(e.path)) return false;
    // Nor may it fill the disk: an archive that unpacks to more than the limit, or to more than
    // the destination's file system can take, is refused before a byte is unpacked.
    const QString dest = QDir(destFolder).absolutePath();
    QString existing = dest;
    while (!QFileInfo(existing).exists() && QFileInfo(existing).path() != existing)
        existing = QFileInfo(existing).path();
    const QStorageInfo volume(existing);
    const auto total = UnpackedTotal(*entries);
    if (!total || !UnpackedSizeFits(*total, ArchiveLimitBytes(),
                                    volume.isValid() ? volume.bytesAvailable() : qint64(-1)))
        return false;
    if (testFirst && !succeeded(runSevenZip({QStringLiteral("t"), type, arc}))) return false;

    const auto listed = [&](const QString &name) {
        return std::any_of(entries->begin(), entries->end(),
                           [&](const ArchiveEntry &e) { return e.path == name; });
    };
    // One file name that holds blanks is still one name when the archive has it.
    const QStringList nameArgs = listed(names) ? QStringList{names} : SplitArguments(names);
    QStringList args{QStringLiteral("x"), type, arc, QStringLiteral("-o") + dest};
    args << nameArgs << QStringLiteral("-y");
    if (!succeeded(runSevenZip(args))) return false;
    // 7-Zip reports success with "No files to process" when a named file is not there: every
    // plain name asked for must be in the archive and on disk afterwards.
    for (const QString &name : nameArgs)
        if (isPlainName(name) && (!listed(name) || !QFileInfo::exists(dest + u'/' + name)))
            return false;
    return true;
}

} // namespace

bool ArchiveExtract(const QString &archive, const QString &names, const QString &destFolder)
{
    return extractChecked(archive, names, destFolder, true);
}

bool ArchiveExtractToStaging(const QString &archive, const QString &names,
                             const QString &stagingFolder)
{
    return extractChecked(archive, names, stagingFolder, false);
}

} // namespace MUtil
