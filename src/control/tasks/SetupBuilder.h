// The setup folder without a window: the setup program named by the page, an archive of the data
// folder, the catalogue's icon and "autorun.inf". The viewer asks for the folder and shows the
// messages; this class writes the files.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class xHttp;

namespace kx {
class HostPage;
}

namespace kx::tasks {

// What the setup builder needs of the viewer.
struct SetupRequest
{
    QString dataFolder;
    QString progName;
    QString program; // the setup program's file name on the server ("" when the page names none)
    QString folder;  // the chosen folder, which exists
};

struct SetupResult
{
    enum Outcome {
        NoProgram,         // the page names no setup program: nothing written
        ProgramNotFetched, // the setup program could not be downloaded: nothing written
        ArchiveFailed,     // the archive could not be made: only the setup program written
        Done,              // the archive written; `failed` names any other file that was not
    };
    Outcome outcome = NoProgram;
    QStringList written;  // the files written into the folder, by name
    QStringList failed;   // the files of the setup folder that were not written, by name
    bool stopped = false; // the user stopped it
    bool complete() const { return outcome == Done && failed.isEmpty(); }
};

// Whether the setup archive takes the data folder's file at `path` (relative to the folder).
bool SetupArchiveTakes(const QString &path);

class SetupBuilder
{
public:
    // The setup program's file name from the page: the first element of its first form with the
    // id "setup", the text after the last "/" of its href; "" when there is none or it is no
    // plain file name.
    static QString ProgramFromPage(HostPage *page);

    SetupBuilder(xHttp &link, SetupRequest request);

    // Called with the wait text before the archive is made (it takes long).
    std::function<void(const QString &text)> onWait;
    // Asked from the thread that packs the archive as well as from the caller's: true once the
    // user stopped the work. The link's waits end by themselves then.
    std::function<bool()> stopped;
    // The bytes packed into the archive and of how many, told on the caller's thread.
    std::function<void(qint64 done, qint64 total)> onProgress;

    // Writes "Setup_" + name + ".exe", name + ".7z", "vorn.ico" (when the data folder holds one)
    // and "autorun.inf". Each new file is made beside the old one and takes its place only when
    // complete, so a failure keeps what the folder held; the result names what was not written.
    SetupResult build();

private:
    bool copyProgram(SetupResult &result);
    bool makeArchive(const QString &workDir, SetupResult &result);
    bool packOffThread(const QString &archive);
    void copyIcon(SetupResult &result);
    void writeAutorun(SetupResult &result);

    xHttp &mLink;
    SetupRequest mRequest;
};

} // namespace kx::tasks
