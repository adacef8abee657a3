// Download all without a window: the four lists, the fixed files and every drawing's picture
// copied into the data folder, then the catalogue registered as the active one. The viewer asks
// the question, shows the bar and the messages; this class does the work and says what failed.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class xHttp;
class xmlRecordset;

namespace kx::tasks {

// What download all needs of the viewer.
struct DownloadRequest
{
    QString dataFolder;
    QString progName;
    QString listino;
    int language = 1;
};

// What a run did. When no list arrived nothing else was tried; otherwise every file was tried
// and the failures are listed. The catalogue is registered only when every list arrived.
struct DownloadResult
{
    bool listsArrived = false; // at least one list came
    QStringList failedLists;   // commands whose answer did not come or was no list
    QStringList failedFiles;   // fixed files and pictures that could not be fetched, each once
    int registeredAs = 0;      // the catalogue's "elenco" entry; 0 when not registered
    bool stopped = false;      // the user stopped the run: what was not tried is not listed
    int arrived = 0;           // lists and files that arrived (or were current already)

    bool complete() const { return listsArrived && failedLists.isEmpty() && failedFiles.isEmpty(); }
    // The list files and the files that failed, in the order they were asked for.
    QStringList failedNames() const;
};

class CatalogueDownloader
{
public:
    // Progress in percent after each step: 1, 6, 8 and 9 after the lists, 10 after the fixed
    // files, then 10 + i / n * 90 after picture i of n.
    using Progress = std::function<void(double percent)>;

    // One list: its command, whether it carries the price list, its file, the progress after it.
    struct ListStep
    {
        QString command;
        bool withListino;
        QString file;
        double progressAfter;
    };
    // The lists in their fixed order.
    static const std::vector<ListStep> &ListSteps();
    // The fixed files in their fixed order, the language's documentation file among them.
    static QStringList FixedFiles(const QString &documentationFile);

    // `link` is used for every request: the lists one at a time in the order above, then the
    // files with up to the link's `Connections` in flight. The order and the progress belong
    // here, not to the link: files may end in any order, the steps are reported in this one.
    CatalogueDownloader(xHttp &link, DownloadRequest request);

    // The lists, the fixed files, the pictures and the registration.
    DownloadResult run(const Progress &progress = {});

    // Asked between the steps: true once the user stopped the run. The link's waits end by
    // themselves then; a stopped run goes no further and registers nothing.
    std::function<bool()> stopped;
    // Told as each file ends: how many files ended, and of how many.
    std::function<void(int ended, int total)> onFiles;

    // The desktop launcher that opens this catalogue in the offline program, named after it;
    // false when there is no offline program or desktop to put it on, or it could not be written.
    static bool MakeLauncher(const QString &progName);

private:
    // Fetches the four lists; returns the drawing list's answer ("" when it did not come).
    QString fetchLists(DownloadResult &result, const Progress &progress);
    void fetchFiles(xmlRecordset &drawings, DownloadResult &result, const Progress &progress);
    int registerCatalogue();

    xHttp &mLink;
    DownloadRequest mRequest;
};

} // namespace kx::tasks
