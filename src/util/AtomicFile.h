// Every file we replace is written through this one writer: the bytes go to a hidden temporary
// beside the file, which takes the file's place in one rename once it is complete. A failed, cut
// or cancelled write thus keeps the copy that was there.
#pragma once

#include <QByteArrayView>
#include <QFile>
#include <QString>

#include <sys/types.h>

namespace MUtil {

class AtomicFile
{
public:
    enum Kind {
        Plain,      // created as 0666 less the user's umask (0644 as a rule)
        Executable, // 0777 less the umask (0755 as a rule): launchers, the setup program
    };
    // Replacing a file flushes the new content to the disk before the rename, so a crash leaves
    // the old content or the new, never an empty file. Content that is made again whenever it
    // is needed (a generated page) may skip that flush.
    enum Flush { FlushWhenReplacing, NoFlush };

    explicit AtomicFile(const QString &path, Kind kind = Plain, Flush flush = FlushWhenReplacing);
    ~AtomicFile(); // a temporary not committed is removed
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    bool open();
    bool isOpen() const { return mTemp.isOpen(); }
    QIODevice &device() { return mTemp; }
    bool write(QByteArrayView bytes);
    // Puts the temporary in place of the file; false (and the old file kept) on any failure.
    bool commit();
    void cancel();
    QString errorString() const;

private:
    QString mPath;
    QString mTempPath;
    Kind mKind;
    Flush mFlush;
    QFile mTemp;
    QString mError;
};

// The whole of `bytes` written to `path` through AtomicFile.
bool WriteFileAtomically(const QString &path, QByteArrayView bytes,
                         AtomicFile::Kind kind = AtomicFile::Plain,
                         AtomicFile::Flush flush = AtomicFile::FlushWhenReplacing);
// The mode a new folder (0777) or plain file (0666) gets under the user's umask: for what is made
// elsewhere first (a staging folder, which is always 0700) and then put in its place.
mode_t ModeUnderUmask(bool folder);

// A copy of the file `from` put in place of `to` through AtomicFile.
bool CopyFileAtomically(const QString &from, const QString &to,
                        AtomicFile::Kind kind = AtomicFile::Plain);

} // namespace MUtil
