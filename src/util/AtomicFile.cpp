#include "util/AtomicFile.h"

#include "util/Leftovers.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace MUtil {

AtomicFile::AtomicFile(const QString &path, Kind kind, Flush flush)
    : mPath(path), mKind(kind), mFlush(flush)
{
}

AtomicFile::~AtomicFile()
{
    cancel();
}

bool AtomicFile::open()
{
    if (mPath.isEmpty()) return false;
    const QFileInfo fi(mPath);
    // The mode is asked of open() itself, so the kernel applies the user's umask: a temporary
    // made by QTemporaryFile would be 0600 and stay so after the rename.
    const mode_t mode = mKind == Executable ? 0777 : 0666;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = fi.path() + QStringLiteral("/.") + fi.fileName() +
                                  QStringLiteral(".part-") +
                                  QString::number(QRandomGenerator::global()->generate(), 36);
        const int fd = ::open(QFile::encodeName(candidate).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            mError = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        // Held while it is written, so a start of the viewer meanwhile never takes it for what a
        // killed run left.
        HoldOpenDescriptor(fd);
        if (!mTemp.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            ::unlink(QFile::encodeName(candidate).constData());
            mError = mTemp.errorString();
            return false;
        }
        mTempPath = candidate;
        return true;
    }
    mError = QStringLiteral("no free temporary name");
    return false;
}

bool AtomicFile::write(QByteArrayView bytes)
{
    return mTemp.isOpen() && mTemp.write(bytes.data(), bytes.size()) == bytes.size();
}

bool AtomicFile::commit()
{
    if (!mTemp.isOpen()) return false;
    bool ok = mTemp.flush();
    if (ok && mFlush == FlushWhenReplacing && QFileInfo::exists(mPath) &&
        ::fsync(mTemp.handle()) != 0) {
        mError = QString::fromLocal8Bit(std::strerror(errno));
        ok = false;
    }
    if (!ok && mError.isEmpty()) mError = mTemp.errorString();
    // Renamed while still open and held: once closed it would look like a leftover.
    if (ok && std::rename(QFile::encodeName(mTempPath).constData(),
                          QFile::encodeName(mPath).constData()) != 0) {
        mError = QString::fromLocal8Bit(std::strerror(errno));
        ok = false;
    }
    mTemp.close();
    if (ok) {
        mTempPath.clear();
        return true;
    }
    cancel();
    return false;
}

void AtomicFile::cancel()
{
    if (!mTempPath.isEmpty()) ::unlink(QFile::encodeName(mTempPath).constData());
    if (mTemp.isOpen()) mTemp.close();
    mTempPath.clear();
}

QString AtomicFile::errorString() const
{
    return mError.isEmpty() ? mTemp.errorString() : mError;
}

mode_t ModeUnderUmask(bool folder)
{
    // Read where the kernel shows it: setting the umask to read it back would race with files
    // made meanwhile by other threads.
    mode_t mask = 0;
    QFile status(QStringLiteral("/proc/self/status"));
    bool found = false;
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (!line.startsWith("Umask:")) continue;
            mask = mode_t(line.mid(6).trimmed().toUInt(&found, 8));
            break;
        }
    }
    if (!found) {
        mask = ::umask(022);
        ::umask(mask);
    }
    return (folder ? 0777 : 0666) & ~mask;
}

bool WriteFileAtomically(const QString &path, QByteArrayView bytes, AtomicFile::Kind kind,
                         AtomicFile::Flush flush)
{
    AtomicFile f(path, kind, flush);
    return f.open() && f.write(bytes) && f.commit();
}

bool CopyFileAtomically(const QString &from, const QString &to, AtomicFile::Kind kind)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) return false;
    AtomicFile out(to, kind);
    if (!out.open()) return false;
    char piece[64 * 1024];
    for (;;) {
        const qint64 n = in.read(piece, sizeof piece);
        if (n < 0) return false;
        if (n == 0) break;
        if (!out.write(QByteArrayView(piece, n))) return false;
    }
    return out.commit();
}

} // namespace MUtil
