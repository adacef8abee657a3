#include "control/CatalogueDownloader.h"

#include "control/OfflineRules.h"
#include "control/data/xmlRecordset.h"
#include "control/link/xHttp.h"
#include "util/MUtil.h"
#include "util/SettingsStore.h"
#include "util/TextCodec.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace kx {

namespace {

void report(const CatalogueDownloader::Progress &progress, double percent)
{
    if (progress) progress(percent);
}

} // namespace

const std::vector<CatalogueDownloader::ListStep> &CatalogueDownloader::ListSteps()
{
    static const std::vector<ListStep> steps = {{u"ARTICOLI"_s, true, u"articoli.xml"_s, 1},
                                                {u"IMMAGINI"_s, false, u"immagini.xml"_s, 6},
                                                {u"ASSIEMI"_s, true, u"assiemi.xml"_s, 8},
                                                {u"ELENCOIMMAGINI"_s, false, u"menu.xml"_s, 9}};
    return steps;
}

QStringList CatalogueDownloader::FixedFiles(const QString &documentationFile)
{
    return {u"null.jpg"_s,   u"stile.css"_s, u"ricerca.htm"_s,  u"dettaglio.htm"_s,
            u"stampa.htm"_s, u"logo.bmp"_s,  documentationFile, u"vorn.ico"_s};
}

CatalogueDownloader::CatalogueDownloader(xHttp &link, DownloadRequest request)
    : mLink(link), mRequest(std::move(request))
{
}

DownloadResult CatalogueDownloader::run(const Progress &progress)
{
    DownloadResult result;
    const QString menu = fetchLists(result, progress);
    // Nothing came from the server: the catalogue already here and its registration stay as
    // they were, and no file is tried (each would fail the same way).
    if (!result.listsArrived) return result;

    // The drawing list: the one just fetched, else the one kept from before.
    xmlRecordset drawings;
    if (menu.isEmpty())
        drawings.CaricaFile(mRequest.dataFolder + u"/menu.xml"_s, MUtil::DecodeAnsi);
    else
        drawings.Carica(menu);
    fetchFixedFiles(result);
    report(progress, 10);
    fetchPictures(drawings, result, progress);
    result.registeredAs = registerCatalogue();
    return result;
}

QString CatalogueDownloader::fetchLists(DownloadResult &result, const Progress &progress)
{
    QString menu;
    for (const ListStep &l : ListSteps()) {
        const QString answer = mLink.RichiediDati(
            l.command, l.withListino ? QStringList{u"LISTINO"_s, mRequest.listino} : QStringList{});
        const QString path = mRequest.dataFolder + u'/' + l.file;
        if (answer.isEmpty()) {
            result.failedLists << l.command;
        } else {
            result.listsArrived = true;
        }
        // A failed or empty answer never replaces a good list already here; a list that did not
        // change is not looked into or written again (with no file yet there is nothing to
        // compare, and the answer is not encoded for nothing). Lists are kept in UTF-8, so every
        // character of the answer is kept, whatever the system's code page holds.
        const bool unchanged = !answer.isEmpty() && QFileInfo::exists(path) &&
                               offline::FileHolds(path, answer.toUtf8());
        if (!unchanged && offline::ListAnswerReplaces(answer, path) &&
            !MUtil::WriteUtf8File(path, answer)) {
            qWarning("kestrix: %s could not be written", qUtf8Printable(path));
            result.failedLists << l.command;
        }
        if (l.file == u"menu.xml"_s) menu = answer;
        report(progress, l.progressAfter);
    }
    return menu;
}

void CatalogueDownloader::fetchFixedFiles(DownloadResult &result)
{
    const QString help = offline::DocumentationFile(mRequest.language);
    for (const QString &name : FixedFiles(help))
        if (!mLink.GetFile(name, QString(), false)) result.failedFiles << name;
}

void CatalogueDownloader::fetchPictures(xmlRecordset &drawings, DownloadResult &result,
                                        const Progress &progress)
{
    // When a fetch fails and the server no longer answers at all, the rest is not tried: each
    // would fail the same way and say so.
    bool serverLost = false;
    const int n = drawings.nrRighe();
    for (int i = 0; i < n; ++i) {
        drawings.riga = i;
        const QString name = drawings.GetCampo(u"IMMAGINE"_s).trimmed();
        if (serverLost) {
            if (!name.isEmpty()) result.skippedFiles << name;
            continue;
        }
        if (!name.isEmpty() && !mLink.GetFile(name, QString(), false)) {
            result.failedFiles << name;
            const QString code = drawings.GetCampo(u"CODICE"_s);
            serverLost = mLink.RichiediDati(u"DATIIMMAGINE"_s, {u"CODICE"_s, code}).isEmpty();
        }
        report(progress, 10.0 + double(i) / double(n) * 90.0);
    }
}

int CatalogueDownloader::registerCatalogue()
{
    const QString lang = QString::number(mRequest.language);
    const int k = SettingsStore::RegisterCatalogue(
        {mRequest.progName, mRequest.dataFolder, mRequest.listino, lang});
    if (k <= 0) return 0;
    MUtil::WriteIniValue(u"infogen"_s, u"Lingua"_s, lang, QString());
    MUtil::WriteIniValue(u"infogen"_s, u"Listino"_s, mRequest.listino, QString());
    return k;
}

bool CatalogueDownloader::MakeLauncher(const QString &progName)
{
    const QString target = offline::OfflineProgramPath();
    const QString desktop = MUtil::GetSpecialFolderPath(MUtil::CSIDL_DESKTOP);
    if (target.isEmpty() || desktop.isEmpty()) return false;
    MUtil::MakeFolder(desktop);
    return MUtil::MakeShortcut(target, progName, desktop);
}

} // namespace kx
