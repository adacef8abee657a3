// Work in progress that a killed run leaves behind: the atomic writer's temporaries and the
// staging folders of unpacking and of the setup builder. Each is held (an exclusive lock on an
// open descriptor) for as long as its process works in it, so the next start can tell a leftover
// from another running program's work and remove only the former.
#pragma once

#include <QString>
#include <QTemporaryDir>

namespace MUtil {

// A temporary folder of ours that other processes see as in use while this object lives; removed
// with its content when it goes.
class HeldFolder
{
public:
    // `pattern` as for QTemporaryDir: a path ending in "XXXXXX".
    explicit HeldFolder(const QString &pattern);
    ~HeldFolder();
    HeldFolder(const HeldFolder &) = delete;
    HeldFolder &operator=(const HeldFolder &) = delete;

    bool isValid() const { return mDir.isValid() && mFd >= 0; }
    QString path() const { return mDir.path(); }

private:
    QTemporaryDir mDir;
    int mFd = -1;
};

// Takes the lock that marks a file or folder as in use; false when another holder has it.
bool HoldOpenDescriptor(int fd);

// Whether `name` (a bare name in a folder) is one of ours that a run may leave behind: an atomic
// writer's ".NAME.part-X", an unpacking ".kx-extract-XXXXXX" or a setup ".setup-XXXXXX".
bool IsLeftoverName(const QString &name);

// Removes from `folder` (not below it) the leftovers no running process holds; returns how many
// were removed.
int RemoveLeftovers(const QString &folder);

} // namespace MUtil
