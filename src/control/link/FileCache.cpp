#include "control/link/FileCache.h"

#include "control/link/LinkErrors.h"
#include "control/link/xHttp.h"
#include "util/AtomicFile.h"
#include "util/FileNames.h"
#include "util/Leftovers.h"
#include "util/MUtil.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <cstdio>
#include <memory>
#include <vector>

namespace kx::link {

namespace {

// Minutes since an arbitrary epoch, seconds ignored: the difference of two such values counts
// the minute boundaries crossed, read on the local clock without any time-zone conversion.
qint64 wholeMinutes(const QDate &d, const QTime &t)
{
    return d.toJulianDay() * 1440 + t.hour() * 60 + t.minute();
}

bool isArchiveName(const QString &name)
{
    return name.endsWith(QStringLiteral(".7z"), Qt::CaseInsensitive);
}

} // namespace

// One file through the cache rule of getFile(name, "", false), step by step on a multi handle
// shared with other files: the stamp, then the archive, then the file itself. Failures are only
// reported through `done`; the local copy stays until a complete replacement is in place.
// Archives are unpacked on `workers`, so the other transfers go on meanwhile; the result comes
// back to this thread through `home`.
class FileCache::FileFetch
{
public:
    FileFetch(FileCache &cache, CurlMulti &m, QThreadPool &workers, QObject &home,
              const QString &fnome, std::function<void(bool)> done)
        : c(cache), m(m), workers(workers), home(home), fnome(fnome), done(std::move(done))
    {
    }

    void start()
    {
        path = c.localPath(fnome, QString());
        if (path.isEmpty()) return done(false);
        known = c.serverFile(fnome);
        // The server said it has no such file: its fetch would fail the same way.
        if (known && known->stamp.isEmpty()) return done(false);
        if (!QFileInfo::exists(path))
            archiveOrPlain();
        else if (!known)
            askStamp();
        else if (FileCache::stampKeeps(stampMarkup(*known), path))
            done(true);
        else
            archiveOrPlain();
    }

private:
    void askStamp()
    {
        const QByteArray body = c.mOwner.stampRequest(fnome);
        c.mTransport.send(m, c.mOwner.commandUrl(), &body, nullptr, [this](Exchange &ex) {
            QString error;
            const QString markup =
                ex.error == 0 && ex.status != 0 ? xHttp::DatiOfAnswer(ex.body, &error) : QString();
            if (FileCache::stampKeeps(markup, path))
                done(true);
            else
                archiveOrPlain();
        });
    }

    void archiveOrPlain()
    {
        const QString archiveName = fnome + QStringLiteral(".7z");
        if (isArchiveName(fnome) || !MUtil::IsPlainFileName(archiveName) ||
            (known && !known->archive))
            return plain();
        fetch(archiveName, [this, archiveName](bool ok) {
            if (ok)
                extract(archiveName);
            else
                plain();
        });
    }

    void extract(const QString &archiveName)
    {
        workers.start([this, folder = c.mOwner.dataFolder(), name = fnome, archiveName, to = path] {
            const bool ok = FileCache::extract(folder, name, archiveName, to);
            QMetaObject::invokeMethod(
                &home,
                [this, ok] {
                    if (ok)
                        done(true);
                    else
                        plain();
                    m.wake();
                },
                Qt::QueuedConnection);
        });
    }

    void plain()
    {
        fetch(fnome, [this](bool ok) { done(ok); });
    }

    // Downloads `name` over its local copy; `then(true)` once the complete file is in place.
    void fetch(const QString &name, std::function<void(bool)> then)
    {
        c.mOwner.downloading(name);
        out = std::make_unique<MUtil::AtomicFile>(c.mOwner.dataFolder() + u'/' + name);
        c.mTransport.send(m, c.mOwner.fileUrl(name), nullptr, out.get(),
                          [this, then](Exchange &ex) {
                              const bool ok = ex.error == 0 && ex.status == 200 && ex.complete &&
                                              !ex.writeFailed && commitBody(*out);
                              out.reset();
                              then(ok);
                          });
    }

    FileCache &c;
    CurlMulti &m;
    QThreadPool &workers;
    QObject &home;
    QString fnome;
    QString path;
    std::optional<ServerFile> known;
    std::function<void(bool)> done;
    std::unique_ptr<MUtil::AtomicFile> out;
};

FileCache::FileCache(LinkTransport &transport, Owner &owner) : mTransport(transport), mOwner(owner)
{
}

QString FileCache::localPath(const QString &fnome, const QString &fDest) const
{
    const QString local = fDest.isEmpty() ? fnome : fDest;
    // Names come from the server and from pages: none may lead outside the data folder.
    if (!MUtil::IsPlainFileName(fnome) || !MUtil::IsPlainFileName(local)) return {};
    const QString folder = mOwner.dataFolder();
    if (folder.isEmpty()) return {};
    return folder + u'/' + local;
}

bool FileCache::getFile(const QString &fnome, const QString &fDest, bool forza)
{
    const QString path = localPath(fnome, fDest);
    if (path.isEmpty()) return false;
    if (forza) return download(fnome, path);
    // The local copy stays in place until a complete replacement is ready. A file asked for on
    // its own is not looked up in a list: the stamp request, or without a copy the archive
    // request, already tells as much in one round trip.
    const bool exists = QFileInfo::exists(path);
    const std::optional<ServerFile> known = serverFile(fnome);
    // The server said it has no such file: the requests would fail, silently, as a missing
    // file does.
    if (known && known->stamp.isEmpty()) return false;
    if (exists && stampKeeps(known ? stampMarkup(*known) : mOwner.askStamp(fnome), path))
        return true;
    if (!isArchiveName(fnome) && (!known || known->archive) && viaArchive(fnome, path)) return true;
    return download(fnome, path);
}

void FileCache::learnFiles(const QStringList &names)
{
    mKnown.reset();
    // ";" separates the names of the request; a file whose name holds one is asked on its own.
    QStringList asked;
    asked.reserve(names.size());
    for (const QString &n : names)
        if (MUtil::IsPlainFileName(n) && !n.contains(u';')) asked << n.toUpper();
    if (!asked.isEmpty()) mKnown = mOwner.askFileList(asked);
}

void FileCache::forgetFiles()
{
    mKnown.reset();
}

std::optional<FileCache::ServerFile> FileCache::serverFile(const QString &fnome) const
{
    if (!mKnown) return std::nullopt;
    const auto it = mKnown->constFind(fnome.toUpper());
    if (it == mKnown->constEnd()) return std::nullopt;
    return *it;
}

// The markup of the "FILEINFO" answer that gives this stamp.
QString FileCache::stampMarkup(const ServerFile &f)
{
    return QStringLiteral("<DATI>") + f.stamp + QStringLiteral("</DATI>");
}

void FileCache::getFiles(const QStringList &names, int inFlight,
                         const std::function<void(int, bool)> &done)
{
    std::vector<std::unique_ptr<FileFetch>> fetches;
    // Declared after the fetches, so its transfers are gone before the fetches they write into.
    ParallelRun batch(inFlight);
    // Unpacking runs beside the transfers. The workers are waited for before `home` goes, and
    // `home` takes their undelivered results with it.
    QObject home;
    QThreadPool workers;
    workers.setMaxThreadCount(qMax(1, inFlight));
    batch.run(
        int(names.size()),
        [&](int i, ParallelRun::Finish finish) {
            fetches.push_back(std::make_unique<FileFetch>(*this, batch.multi(), workers, home,
                                                          names[i], std::move(finish)));
            fetches.back()->start();
        },
        done);
}

bool FileCache::stampKeeps(const QString &markup, const QString &path)
{
    if (markup.isEmpty()) return false;
    const std::optional<QDateTime> stamp = xHttp::StampOfMarkup(markup);
    const QDateTime fileTime = QFileInfo(path).lastModified();
    // A stamp that cannot be compared keeps the copy.
    if (!stamp || !fileTime.isValid()) return true;
    const qint64 diff =
        wholeMinutes(stamp->date(), stamp->time()) - wholeMinutes(fileTime.date(), fileTime.time());
    return diff < 30;
}

// Fetches the archive `fnome`.7z and puts `fnome` from it at `path`, replacing the old copy only
// once the new one is out of the archive.
bool FileCache::viaArchive(const QString &fnome, const QString &path)
{
    const QString archiveName = fnome + QStringLiteral(".7z");
    if (!MUtil::IsPlainFileName(archiveName) || !getFile(archiveName, QString(), true))
        return false;
    return extract(mOwner.dataFolder(), fnome, archiveName, path);
}

// Takes `fnome` out of the archive `archiveName` in `folder` and puts it at `path`. It works in a
// staging folder of its own and touches nothing else, so it may run on a worker thread.
bool FileCache::extract(const QString &folder, const QString &fnome, const QString &archiveName,
                        const QString &path)
{
    // Held while in use, so a start of the viewer meanwhile never takes it for a leftover.
    MUtil::HeldFolder tmp(folder + QStringLiteral("/.kx-extract-XXXXXX"));
    if (!tmp.isValid()) return false;
    if (!MUtil::ArchiveExtractToStaging(folder + u'/' + archiveName, QString(), tmp.path()))
        return false;
    // The entry in the caller's case, else the one entry whose name differs only in case.
    QString found;
    const QString exact = tmp.path() + u'/' + fnome;
    const QFileInfo fi(exact);
    if (fi.isFile() && !fi.isSymLink()) {
        found = exact;
    } else {
        const QStringList names = QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden);
        for (const QString &n : names) {
            if (n.compare(fnome, Qt::CaseInsensitive) == 0 &&
                !QFileInfo(tmp.path() + u'/' + n).isSymLink()) {
                found = tmp.path() + u'/' + n;
                break;
            }
        }
    }
    if (found.isEmpty()) return false;
    return std::rename(QFile::encodeName(found).constData(), QFile::encodeName(path).constData()) ==
           0;
}

bool FileCache::download(const QString &fnome, const QString &path)
{
    mOwner.downloading(fnome);
    MUtil::AtomicFile out(path);
    const Exchange ex = mTransport.perform(mOwner.fileUrl(fnome), nullptr, &out);
    // Closing: the old copy stays, the temporary goes, and nobody is left to be told.
    if (ex.interrupted) return false;
    if (ex.status != 0 && ex.status != 200 && !ex.writeFailed) return false;
    int number = 0;
    QString description;
    if (ex.writeFailed) {
        number = ErrWrite;
        description = ex.writeError;
    } else if (ex.error != 0) {
        number = ex.error;
        description = ex.errorString;
    } else if (!ex.complete) {
        // Ended by the connection closing: no way to tell a whole body from a cut one.
        number = ErrIncompleteBody;
        description = QStringLiteral("the answer gave neither its length nor its end");
    }
    if (number == 0 && !commitBody(out)) {
        number = ErrWrite;
        description = out.errorString();
    }
    if (number != 0) {
        mOwner.fileError(number, description);
        return false;
    }
    return true;
}

// Puts a complete body in place; an empty one never opened its temporary.
bool FileCache::commitBody(MUtil::AtomicFile &out)
{
    return (out.isOpen() || out.open()) && out.commit();
}

} // namespace kx::link
