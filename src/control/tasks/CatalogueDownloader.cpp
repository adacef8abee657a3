#include "control/tasks/CatalogueDownloader.h"

#include "control/data/xmlRecordset.h"
#include "control/link/xHttp.h"
#include "control/tasks/DownloadRules.h"
#include "control/tasks/ViewerLog.h"
#include "util/CatalogueNames.h"
#include "util/MUtil.h"
#include "util/SettingsStore.h"
#include "util/TextCodec.h"

#include <QFileInfo>
#include <QHash>

using namespace Qt::StringLiterals;

namespace kx::tasks {

namespace {

void report(const CatalogueDownloader::Progress &progress, double percent)
{
    if (progress) progress(percent);
}

} // namespace

const std::vector<CatalogueDownloader::ListStep> &CatalogueDownloader::ListSteps()
{
    using namespace MUtil::Names;
    static const std::vector<ListStep> steps = {{ArticlesCommand, true, ArticlesFile, 1},
                                                {DrawingsCommand, false, DrawingsFile, 6},
                                                {AssembliesCommand, true, AssembliesFile, 8},
                                                {DrawingListCommand, false, DrawingListFile, 9}};
    return steps;
}

QStringList CatalogueDownloader::FixedFiles(const QString &documentationFile)
{
    using namespace MUtil::Names;
    return {PlaceholderPictureFile, StyleSheetFile, SearchTemplateFile, SearchRowTemplateFile,
            PrintTemplateFile,      LogoFile,       documentationFile,  IconFile};
}

CatalogueDownloader::CatalogueDownloader(xHttp &link, DownloadRequest request)
    : mLink(link), mRequest(std::move(request))
{
}

QStringList DownloadResult::failedNames() const
{
    QStringList names;
    for (const CatalogueDownloader::ListStep &l : CatalogueDownloader::ListSteps())
        if (failedLists.contains(l.command)) names << l.file;
    return names + failedFiles;
}

DownloadResult CatalogueDownloader::run(const Progress &progress)
{
    DownloadResult result;
    const auto wasStopped = [&] { return result.stopped = stopped && stopped(); };
    const QString menu = fetchLists(result, progress);
    // Nothing came from the server: the catalogue already here and its registration stay as
    // they were, and no file is tried (each would fail the same way).
    if (wasStopped() || !result.listsArrived) return result;

    // The drawing list: the one just fetched, else the one kept from before.
    xmlRecordset drawings;
    if (menu.isEmpty())
        drawings.CaricaFile(mRequest.dataFolder + u"/menu.xml"_s, MUtil::DecodeAnsi);
    else
        drawings.Carica(menu);
    fetchFiles(drawings, result, progress);
    if (wasStopped()) return result;
    // A catalogue with a list missing is not made the active one: offline it would lack drawings,
    // articles or assemblies without saying so.
    if (result.failedLists.isEmpty()) result.registeredAs = registerCatalogue();
    return result;
}

QString CatalogueDownloader::fetchLists(DownloadResult &result, const Progress &progress)
{
    QString menu;
    for (const ListStep &l : ListSteps()) {
        const QString answer = mLink.RichiediDati(
            l.command, l.withListino ? QStringList{u"LISTINO"_s, mRequest.listino} : QStringList{});
        const QString path = mRequest.dataFolder + u'/' + l.file;
        // A failed or malformed answer never replaces the list already here; a valid one does,
        // also with no rows. A list that did not change is not looked into or written again.
        // Lists are kept in UTF-8, so every character of the answer is kept, whatever the
        // system's code page holds.
        const bool unchanged =
            !answer.isEmpty() && QFileInfo::exists(path) && FileHolds(path, answer.toUtf8());
        const bool arrived = unchanged || ListAnswerReplaces(answer);
        if (arrived) {
            result.listsArrived = true;
            ++result.arrived;
        } else {
            result.failedLists << l.command;
        }
        if (arrived && !unchanged && !MUtil::WriteUtf8File(path, answer)) {
            qCWarning(kxViewerLog, "%s could not be written", qUtf8Printable(path));
            result.failedLists << l.command;
            --result.arrived;
        }
        if (l.file == MUtil::Names::DrawingListFile && arrived) menu = answer;
        report(progress, l.progressAfter);
    }
    return menu;
}

void CatalogueDownloader::fetchFiles(xmlRecordset &drawings, DownloadResult &result,
                                     const Progress &progress)
{
    // One step per fixed file and per drawing row, in the fixed order; a name asked for by
    // several steps is fetched once, and a row without a picture is a step with nothing to fetch.
    const QStringList fixed = FixedFiles(DocumentationFile(mRequest.language));
    const int n = drawings.nrRighe();
    QStringList names;         // distinct names, in the order first asked for
    QHash<QString, int> known; // name -> index in names
    std::vector<int> stepName; // step -> index in names, or -1
    auto add = [&](const QString &name) {
        if (name.isEmpty()) return -1;
        const auto it = known.constFind(name);
        if (it != known.constEnd()) return *it;
        names << name;
        return known[name] = int(names.size() - 1);
    };
    for (const QString &f : fixed)
        stepName.push_back(add(f));
    for (int i = 0; i < n; ++i) {
        drawings.riga = i;
        stepName.push_back(add(drawings.GetCampo(u"IMMAGINE"_s).trimmed()));
    }

    // Files may end in any order; the bar moves step by step, as far as every earlier step ended.
    const size_t nFixed = size_t(fixed.size());
    std::vector<char> ended(size_t(names.size()), 0), fetched(size_t(names.size()), 0);
    size_t nextStep = 0;
    auto advance = [&] {
        while (nextStep < stepName.size() &&
               (stepName[nextStep] < 0 || ended[size_t(stepName[nextStep])])) {
            const size_t s = nextStep++;
            if (s + 1 == nFixed) report(progress, 10);
            if (s >= nFixed) report(progress, 10.0 + double(s - nFixed) / double(n) * 90.0);
        }
    };
    // Every file is tried, whatever failed before it.
    int endedCount = 0;
    mLink.GetFiles(names, [&](int i, bool ok) {
        ended[size_t(i)] = 1;
        fetched[size_t(i)] = ok;
        result.arrived += ok;
        if (onFiles) onFiles(++endedCount, int(names.size()));
        advance();
    });
    advance();
    for (qsizetype i = 0; i < names.size(); ++i)
        if (!fetched[size_t(i)]) result.failedFiles << names[i];
}

int CatalogueDownloader::registerCatalogue()
{
    const QString lang = QString::number(mRequest.language);
    const int k = SettingsStore::RegisterCatalogue(
        {mRequest.progName, mRequest.dataFolder, mRequest.listino, lang});
    if (k <= 0) return 0;
    using namespace MUtil::Names;
    MUtil::WriteIniValue(GeneralSection, RegisteredLanguageKey, lang, QString());
    MUtil::WriteIniValue(GeneralSection, RegisteredPriceListKey, mRequest.listino, QString());
    return k;
}

bool CatalogueDownloader::MakeLauncher(const QString &progName)
{
    const QString target = OfflineProgramPath();
    const QString desktop = MUtil::GetSpecialFolderPath(MUtil::CSIDL_DESKTOP);
    if (target.isEmpty() || desktop.isEmpty()) return false;
    MUtil::MakeFolder(desktop);
    // Every downloaded catalogue runs the same program: the launcher says which one it opens.
    return MUtil::MakeShortcut(target, progName, desktop, {u"--catalogue"_s, progName});
}

} // namespace kx::tasks
