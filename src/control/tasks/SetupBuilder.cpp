#include "control/tasks/SetupBuilder.h"

#include "control/core/HostPage.h"
#include "control/link/xHttp.h"
#include "control/tasks/DownloadRules.h"
#include "util/AtomicFile.h"
#include "util/CatalogueNames.h"
#include "util/FileNames.h"
#include "util/Leftovers.h"
#include "util/MUtil.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <thread>

using namespace Qt::StringLiterals;

namespace kx::tasks {

namespace {

// Moves `from` over `to` in one step; the earlier `to` stays until then.
bool replaceFile(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

QString exeName(const QString &progName)
{
    return u"Setup_"_s + progName + u".exe"_s;
}

} // namespace

bool SetupArchiveTakes(const QString &path)
{
    // Every file but archives and programs, and never the work in progress of this or another
    // run (temporaries, staging folders).
    if (path.endsWith(u".7z"_s, Qt::CaseInsensitive) ||
        path.endsWith(u".exe"_s, Qt::CaseInsensitive))
        return false;
    for (const QString &piece : path.split(u'/'))
        if (MUtil::IsLeftoverName(piece)) return false;
    return true;
}

QString SetupBuilder::ProgramFromPage(HostPage *page)
{
    if (!page) return {};
    const int count = page->childCount().value_or(0);
    for (int i = 0; i < count; ++i)
        if (page->childId(i) == u"setup"_s)
            return SetupProgramName(page->childHref(i).value_or(QString()));
    return {};
}

SetupBuilder::SetupBuilder(xHttp &link, SetupRequest request)
    : mLink(link), mRequest(std::move(request))
{
}

SetupResult SetupBuilder::build()
{
    SetupResult result;
    const QString &name = mRequest.progName;
    const QString icon = mRequest.dataFolder + u'/' + MUtil::Names::IconFile;
    result.failed = QStringList{exeName(name), name + u".7z"_s, u"autorun.inf"_s};
    if (QFileInfo::exists(icon)) result.failed.insert(2, MUtil::Names::IconFile);
    // Whatever is not written when this returns, for every way out.
    const auto unwritten = [&result, this] {
        for (const QString &w : std::as_const(result.written))
            result.failed.removeAll(w);
        result.stopped = stopped && stopped();
        return result;
    };
    if (mRequest.program.isEmpty() || !MUtil::IsPlainFileName(exeName(name)) ||
        !MUtil::IsPlainFileName(name + u".7z"_s))
        return unwritten();
    result.outcome = SetupResult::ProgramNotFetched;
    if (!mLink.GetFile(mRequest.program, QString(), true)) return unwritten();
    // What a killed run of ours left in the folder goes first; every new file is made beside the
    // old one and takes its place only when complete.
    MUtil::RemoveLeftovers(mRequest.folder);
    MUtil::HeldFolder work(mRequest.folder + u"/.setup-XXXXXX"_s);
    if (!work.isValid()) return unwritten();
    // A setup program that cannot be copied does not stop the archive (as the old builder did).
    copyProgram(result);
    result.outcome = SetupResult::ArchiveFailed;
    if (!makeArchive(work.path(), result) || (stopped && stopped())) return unwritten();
    copyIcon(result);
    writeAutorun(result);
    result.outcome = SetupResult::Done;
    return unwritten();
}

bool SetupBuilder::copyProgram(SetupResult &result)
{
    const QString exe = exeName(mRequest.progName);
    if (!MUtil::CopyFileAtomically(mRequest.dataFolder + u'/' + mRequest.program,
                                   mRequest.folder + u'/' + exe, MUtil::AtomicFile::Executable))
        return false;
    result.written << exe;
    return true;
}

bool SetupBuilder::makeArchive(const QString &workDir, SetupResult &result)
{
    const QString archive = mRequest.progName + u".7z"_s;
    if (onWait) onWait(u"compressing  "_s + archive + u" ... "_s);
    const QString fresh = workDir + u'/' + archive;
    if (!packOffThread(fresh) || !replaceFile(fresh, mRequest.folder + u'/' + archive))
        return false;
    result.written << archive;
    return true;
}

bool SetupBuilder::packOffThread(const QString &archive)
{
    // Packing is long and busy: it runs on a thread of its own while the caller's thread goes on
    // with its events (the window paints, the user may stop it). The progress goes across as the
    // latest figures, picked up a few dozen times a second, not once per piece.
    std::atomic<qint64> done{0}, total{0};
    std::atomic<bool> ended{false};
    bool ok = false;
    QEventLoop loop;
    const QString folder = mRequest.dataFolder;
    const std::function<bool()> stop = stopped;
    std::thread worker([&] {
        ok = MUtil::ArchiveWrite(archive, folder, &SetupArchiveTakes, [&](qint64 d, qint64 t) {
            done = d;
            total = t;
            return !(stop && stop());
        });
        ended = true;
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    QTimer tick;
    tick.setInterval(40);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (onProgress) onProgress(done, total);
    });
    tick.start();
    while (!ended)
        loop.exec();
    worker.join();
    tick.stop();
    if (onProgress) onProgress(done, total);
    return ok;
}

void SetupBuilder::copyIcon(SetupResult &result)
{
    const QString icon = mRequest.dataFolder + u'/' + MUtil::Names::IconFile;
    if (QFileInfo::exists(icon) &&
        MUtil::CopyFileAtomically(icon, mRequest.folder + u'/' + MUtil::Names::IconFile))
        result.written << MUtil::Names::IconFile;
}

void SetupBuilder::writeAutorun(SetupResult &result)
{
    const QString autorun = mRequest.folder + u"/autorun.inf"_s;
    if (MUtil::ProfileWrite(autorun, u"autorun"_s, u"ICON"_s, MUtil::Names::IconFile) &&
        MUtil::ProfileWrite(autorun, u"autorun"_s, u"OPEN"_s, exeName(mRequest.progName)))
        result.written << u"autorun.inf"_s;
}

} // namespace kx::tasks
