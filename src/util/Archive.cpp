// 7-Zip archives read and written in the process with libarchive: limits are enforced on what is
// really written while unpacking, and packing reports its progress and can be stopped.
#include "util/ArchiveListing.h"
#include "util/AtomicFile.h"
#include "util/MUtil.h"
#include "util/SettingsStore.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStorageInfo>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <clocale>
#include <limits>
#include <locale.h>
#include <memory>
#include <set>

namespace MUtil {

namespace {

// Entry names are UTF-8 on our side whatever the user's locale: libarchive converts them through
// the thread's character type, set here for the time of one archive.
class Utf8Names
{
public:
    Utf8Names() : mUtf8(::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0)))
    {
        if (mUtf8) mPrevious = ::uselocale(mUtf8);
    }
    ~Utf8Names()
    {
        if (!mUtf8) return;
        ::uselocale(mPrevious);
        ::freelocale(mUtf8);
    }
    Utf8Names(const Utf8Names &) = delete;
    Utf8Names &operator=(const Utf8Names &) = delete;

private:
    locale_t mUtf8;
    locale_t mPrevious = locale_t(0);
};

struct ReadCloser
{
    void operator()(archive *a) const { archive_read_free(a); }
};
struct WriteCloser
{
    void operator()(archive *a) const { archive_write_free(a); }
};

// Which entries an extraction takes: all of them, or those named (a wildcard takes top-level
// names only, as the archiver's own command line does).
class Selection
{
public:
    explicit Selection(const QString &names)
    {
        if (names.trimmed().isEmpty()) return;
        mAll = false;
        // One file name that holds blanks is still one name.
        mWanted << names;
        if (names.contains(u' ')) mWanted << SplitArguments(names);
    }
    bool takes(const QString &path) const
    {
        if (mAll) return true;
        for (const QString &w : mWanted) {
            if (w == path) return true;
            if ((w.contains(u'*') || w.contains(u'?')) && !path.contains(u'/')) {
                // "*.*" is every name, as on the system the archives come from.
                const QString pattern = w == QStringLiteral("*.*") ? QStringLiteral("*") : w;
                if (QRegularExpression(
                        QRegularExpression::wildcardToRegularExpression(
                            pattern, QRegularExpression::UnanchoredWildcardConversion))
                        .match(path)
                        .hasMatch())
                    return true;
            }
        }
        return false;
    }
    // Every plain name asked for was found; or, for one name with blanks, that name was.
    bool satisfiedBy(const std::set<QString> &found) const
    {
        if (mAll || found.count(mWanted.first())) return true;
        for (qsizetype i = mWanted.size() > 1 ? 1 : 0; i < mWanted.size(); ++i) {
            const QString &w = mWanted[i];
            const bool plain = !w.contains(u'*') && !w.contains(u'?') && !w.startsWith(u'-');
            if (plain && !found.count(w)) return false;
        }
        return true;
    }

private:
    bool mAll = true;
    QStringList mWanted;
};

// A whole number of section "rete" of the settings store, from 1 to `most`; `def` otherwise.
qint64 networkSetting(const QString &key, qint64 def, qint64 most)
{
    bool ok = false;
    const qint64 n = SettingsStore::GetSetting(SettingsStore::App, QStringLiteral("rete"), key,
                                               QString::number(def))
                         .trimmed()
                         .toLongLong(&ok);
    return ok && n > 0 && n <= most ? n : def;
}

qint64 entryLimitBase()
{
    return networkSetting(QStringLiteral("maxvoci"), 10000, std::numeric_limits<qint64>::max());
}

qint64 availableBytes(const QString &folder)
{
    QString existing = QDir(folder).absolutePath();
    while (!QFileInfo(existing).exists() && QFileInfo(existing).path() != existing)
        existing = QFileInfo(existing).path();
    const QStorageInfo volume(existing);
    return volume.isValid() ? volume.bytesAvailable() : qint64(-1);
}

// One extraction: what it wrote, so a refusal half-way takes it all back.
class Unpacker
{
public:
    Unpacker(const QString &destFolder)
        : mDest(QDir(destFolder).absolutePath()), mLimit(ArchiveLimitBytes()),
          mEntryBase(entryLimitBase()), mAvailable(availableBytes(mDest))
    {
    }
    ~Unpacker()
    {
        if (mDone) return;
        for (auto it = mCreated.rbegin(); it != mCreated.rend(); ++it) {
            if (QFileInfo(*it).isDir())
                QDir().rmdir(*it);
            else
                QFile::remove(*it);
        }
    }

    bool run(const QString &archivePath, const Selection &selection)
    {
        std::unique_ptr<archive, ReadCloser> a(archive_read_new());
        // Only the archiver's own format: no other container, no compressed tar under its name.
        archive_read_support_format_7zip(a.get());
        const QByteArray file = QFile::encodeName(archivePath);
        if (archive_read_open_filename(a.get(), file.constData(), 64 * 1024) != ARCHIVE_OK)
            return false;
        std::set<QString> found;
        archive_entry *e = nullptr;
        int r;
        while ((r = archive_read_next_header(a.get(), &e)) == ARCHIVE_OK) {
            const std::optional<QString> path = entryPath(e);
            // Refused whole: an archive with any entry that could leave the folder, a link, a
            // device, or locked data.
            if (!path || archive_entry_is_encrypted(e) || archive_entry_hardlink(e) ||
                archive_entry_symlink(e))
                return false;
            const auto type = archive_entry_filetype(e);
            if (type != AE_IFREG && type != AE_IFDIR) return false;
            // Many tiny entries exhaust a disk's inodes before its bytes.
            if (++mEntries > mEntryBase + mWritten / 512) return false;
            if (!selection.takes(*path)) continue;
            if (type == AE_IFDIR) {
                if (!makeFolders(mDest + u'/' + *path)) return false;
                continue;
            }
            if (!unpackFile(a.get(), *path)) return false;
            found.insert(*path);
        }
        if (r != ARCHIVE_EOF || !selection.satisfiedBy(found)) return false;
        if (!makeFolders(mDest)) return false;
        mDone = true;
        return true;
    }

private:
    std::optional<QString> entryPath(archive_entry *e) const
    {
        const char *utf8 = archive_entry_pathname_utf8(e);
        if (!utf8 || !*utf8) return std::nullopt;
        QString path = QString::fromUtf8(utf8);
        if (!IsContainedEntryPath(path) || path.contains(QChar(0))) return std::nullopt;
        path.replace(u'\\', u'/');
        while (path.endsWith(u'/'))
            path.chop(1);
        return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
    }

    bool makeFolders(const QString &folder)
    {
        QStringList missing;
        QString f = QDir::cleanPath(folder);
        while (!QFileInfo(f).exists()) {
            missing.prepend(f);
            const QString up = QFileInfo(f).path();
            if (up == f) break;
            f = up;
        }
        for (const QString &m : missing) {
            if (!QDir().mkdir(m)) return false;
            mCreated.push_back(m);
        }
        return QFileInfo(folder).isDir() && !QFileInfo(folder).isSymLink();
    }

    bool unpackFile(archive *a, const QString &path)
    {
        const QString target = mDest + u'/' + path;
        if (!makeFolders(QFileInfo(target).path())) return false;
        const bool existed = QFileInfo::exists(target);
        // Complete or not at all: a refusal half-way never leaves half a file, nor loses the
        // copy that was there.
        AtomicFile out(target, AtomicFile::Plain, AtomicFile::NoFlush);
        if (!out.open()) return false;
        const void *block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int r;
        while ((r = archive_read_data_block(a, &block, &size, &offset)) == ARCHIVE_OK) {
            mWritten += qint64(size);
            if (!UnpackedSizeFits(mWritten, mLimit, mAvailable)) return false;
            if (!out.write(QByteArrayView(static_cast<const char *>(block), qsizetype(size))))
                return false;
        }
        if (r != ARCHIVE_EOF || !out.commit()) return false;
        if (!existed) mCreated.push_back(target);
        return true;
    }

    QString mDest;
    qint64 mLimit;
    qint64 mEntryBase;
    qint64 mAvailable;
    qint64 mWritten = 0;
    qint64 mEntries = 0;
    std::vector<QString> mCreated;
    bool mDone = false;
};

bool extract(const QString &archive, const QString &names, const QString &destFolder)
{
    if (archive.isEmpty() || destFolder.isEmpty() || !QFileInfo(archive).isFile()) return false;
    const Utf8Names utf8;
    Unpacker unpacker(destFolder);
    return unpacker.run(archive, Selection(names));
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

bool IsContainedEntryPath(const QString &path)
{
    if (path.startsWith(u'/') || path.startsWith(u'\\')) return false;
    if (path.size() >= 2 && path[1] == u':' && path[0].isLetter()) return false;
    for (const QString &piece : path.split(QRegularExpression(QStringLiteral("[/\\\\]"))))
        if (piece == QStringLiteral("..")) return false;
    return true;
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
    // In MB, up to some thousands of terabytes: more would overflow bytes.
    return networkSetting(QStringLiteral("maxarchivio"), 2048, qint64(1) << 40) << 20;
}

QString SevenZipProgram()
{
    for (const char *name : {"7zz", "7z"}) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty()) return found;
    }
    return {};
}

bool ArchiveWrite(const QString &archivePath, const QString &folder,
                  const std::function<bool(const QString &)> &take,
                  const std::function<bool(qint64, qint64)> &progress)
{
    if (archivePath.isEmpty() || !QFileInfo(folder).isDir()) return false;
    // What goes in, in a stable order: plain files only (a link could pack a file from anywhere).
    QStringList files;
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    const QDir base(folder);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = base.relativeFilePath(path);
        const QFileInfo info(path);
        if (info.isSymLink() || !info.isFile() || (take && !take(rel))) continue;
        files << rel;
        total += info.size();
    }
    files.sort();

    const Utf8Names utf8;
    std::unique_ptr<archive, WriteCloser> a(archive_write_new());
    if (archive_write_set_format_7zip(a.get()) != ARCHIVE_OK ||
        archive_write_set_format_option(a.get(), "7zip", "compression", "lzma2") != ARCHIVE_OK)
        return false;
    const QByteArray target = QFile::encodeName(archivePath);
    if (archive_write_open_filename(a.get(), target.constData()) != ARCHIVE_OK) return false;
    bool ok = true;
    qint64 done = 0;
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> e(archive_entry_new(),
                                                                    &archive_entry_free);
    QByteArray piece(256 * 1024, Qt::Uninitialized);
    for (const QString &rel : std::as_const(files)) {
        QFile in(base.filePath(rel));
        if (!in.open(QIODevice::ReadOnly)) {
            ok = false;
            break;
        }
        archive_entry_clear(e.get());
        archive_entry_set_pathname_utf8(e.get(), rel.toUtf8().constData());
        archive_entry_set_filetype(e.get(), AE_IFREG);
        archive_entry_set_perm(e.get(), 0644);
        archive_entry_set_size(e.get(), in.size());
        archive_entry_set_mtime(e.get(), QFileInfo(in).lastModified().toSecsSinceEpoch(), 0);
        if (archive_write_header(a.get(), e.get()) != ARCHIVE_OK) {
            ok = false;
            break;
        }
        qint64 n;
        while (ok && (n = in.read(piece.data(), piece.size())) > 0) {
            ok = archive_write_data(a.get(), piece.constData(), size_t(n)) == n;
            done += n;
            if (ok && progress && !progress(done, total)) ok = false;
        }
        if (!ok || n < 0) {
            ok = false;
            break;
        }
    }
    if (!ok) archive_write_fail(a.get());
    if (archive_write_close(a.get()) != ARCHIVE_OK) ok = false;
    if (!ok) QFile::remove(archivePath);
    return ok;
}

bool ArchiveExtract(const QString &archive, const QString &names, const QString &destFolder)
{
    return extract(archive, names, destFolder);
}

bool ArchiveExtractToStaging(const QString &archive, const QString &names,
                             const QString &stagingFolder)
{
    return extract(archive, names, stagingFolder);
}

} // namespace MUtil
