#include "util/Leftovers.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace MUtil {

HeldFolder::HeldFolder(const QString &pattern) : mDir(pattern)
{
    if (!mDir.isValid()) return;
    mFd = ::open(QFile::encodeName(mDir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (mFd >= 0 && !HoldOpenDescriptor(mFd)) {
        ::close(mFd);
        mFd = -1;
    }
}

HeldFolder::~HeldFolder()
{
    // Removed while still held, so no other start takes it for a leftover half-way.
    mDir.remove();
    if (mFd >= 0) ::close(mFd);
}

bool HoldOpenDescriptor(int fd)
{
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

bool IsLeftoverName(const QString &name)
{
    // QTemporaryDir fills its six X with letters and digits; the atomic writer appends a
    // base-36 number.
    static const QRegularExpression ours(
        QStringLiteral("^(?:\\..+\\.part-[0-9a-z]{1,13}|\\.kx-extract-[A-Za-z0-9]{6}|"
                       "\\.setup-[A-Za-z0-9]{6})$"));
    return ours.match(name).hasMatch();
}

int RemoveLeftovers(const QString &folder)
{
    const QDir dir(folder);
    int removed = 0;
    const auto all = QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    for (const QString &name : dir.entryList(all)) {
        if (!IsLeftoverName(name)) continue;
        const QString path = dir.filePath(name);
        // Never through a link: only what is really ours, in this folder.
        const QFileInfo info(path);
        if (info.isSymLink()) continue;
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        // Held while we remove it, so a process of ours starting now cannot take it meanwhile.
        if (HoldOpenDescriptor(fd)) {
            const bool gone = info.isDir() ? QDir(path).removeRecursively() : QFile::remove(path);
            if (gone) ++removed;
        }
        ::close(fd);
    }
    return removed;
}

} // namespace MUtil
