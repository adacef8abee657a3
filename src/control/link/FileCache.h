// The data folder as a cache of the server's files: whether a local copy is current (its time
// stamp against the server's, the 30-minute rule), the route of a new copy (the file's .7z
// archive first, then the file itself), and the rule that the local copy stays until a complete
// replacement is in place. One file at a time, or many at once on connections of their own.
#pragma once

#include "control/link/LinkTransport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QHash>

#include <functional>
#include <optional>

namespace MUtil {
class AtomicFile;
}

namespace kx::link {

class FileCache
{
public:
    // What the server says of one of its files in a file list.
    struct ServerFile
    {
        QString stamp;        // as "FILEINFO" gives it; "" when the server has no such file
        bool archive = false; // its .7z lies beside it
    };
    // By the name in upper case, as the server is asked for it.
    using ServerFiles = QHash<QString, ServerFile>;

    // What the cache asks of the link it serves.
    class Owner
    {
    public:
        virtual QString dataFolder() const = 0;
        virtual QUrl fileUrl(const QString &name) const = 0;
        virtual QUrl commandUrl() const = 0;
        // The request document of "FILEINFO" for the server's file `name`.
        virtual QByteArray stampRequest(const QString &name) const = 0;
        // The markup of the "FILEINFO" answer for `name` asked on its own, "" when it failed.
        virtual QString askStamp(const QString &name) = 0;
        // What the server says of every file of `names` in one answer, or nullopt when it gave
        // none (a server that does not know the request, or a failed one): the files are then
        // asked about one by one.
        virtual std::optional<ServerFiles> askFileList(const QStringList &names)
        {
            Q_UNUSED(names);
            return std::nullopt;
        }
        // A download of `name` starts.
        virtual void downloading(const QString &name) = 0;
        // A file of getFile could not be fetched or written.
        virtual void fileError(int number, const QString &description) = 0;

    protected:
        ~Owner() = default;
    };

    FileCache(LinkTransport &transport, Owner &owner);

    // DataFolder/<fDest or fnome>, or "" when a name could lead outside the data folder or there
    // is no data folder.
    QString localPath(const QString &fnome, const QString &fDest) const;
    // Makes sure the local copy of `fnome` exists and is current (with `forza`: downloads it
    // whatever the stamp, without the archive). Failures of a transfer or a write are told
    // through fileError; a status other than 200 fails silently.
    bool getFile(const QString &fnome, const QString &fDest, bool forza);
    // Fetches every file of `names` as getFile(name, "", false) does, up to `inFlight` at once;
    // `done(i, ok)` runs as file i ends, in any order. Failures are told only through `done`.
    void getFiles(const QStringList &names, int inFlight,
                  const std::function<void(int, bool)> &done);

    // Asks the server once about every file of `names`; until forgetFiles(), getFile and
    // getFiles decide from that answer instead of asking file by file (no stamp request per
    // kept copy, no archive request where there is none, no request for a file it lacks).
    void learnFiles(const QStringList &names);
    void forgetFiles();

    // True when the "FILEINFO" answer `markup` keeps the local copy at `path`: the server's
    // stamp is less than 30 minute boundaries ahead of the copy's time. A stamp that cannot be
    // compared keeps the copy; no answer does not.
    static bool stampKeeps(const QString &markup, const QString &path);

private:
    class FileFetch;

    // What the server said of `fnome` in the list learnt; nullopt when it is not known.
    std::optional<ServerFile> serverFile(const QString &fnome) const;
    static QString stampMarkup(const ServerFile &f);
    bool viaArchive(const QString &fnome, const QString &path);
    bool download(const QString &fnome, const QString &path);
    static bool extract(const QString &folder, const QString &fnome, const QString &archiveName,
                        const QString &path);
    static bool commitBody(MUtil::AtomicFile &out);

    LinkTransport &mTransport;
    Owner &mOwner;
    std::optional<ServerFiles> mKnown;
};

} // namespace kx::link
