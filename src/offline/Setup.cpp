#include "offline/Setup.h"

#include "offline/CommandLine.h"
#include "util/MUtil.h"
#include "util/SettingsStore.h"
#include "util/UiServices.h"

#include <QCoreApplication>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace quarvel {

QString NoCatalogueText()
{
    return u"Per eseguire l'applicazione è necessario scaricare i dati dal sito web.\r\n"
           u"To work offline is necessary to download all application data."_s;
}

QString ExtractionFailedText()
{
    return u"Errore nell'estrazione dei dati dell'applicazione.\r\n"
           u"Error during application data extraction."_s;
}

SetupResult RunSetup(const QString &archive)
{
    SetupResult result;
    auto &ctx = MUtil::context();
    ctx.ProgName = SafeName(MUtil::FileTitle(archive), u"Quarvel"_s);
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    while (base.endsWith(u'/') && base.size() > 1)
        base.chop(1);
    ctx.DataFolder = base + u"/Quarvel/"_s + ctx.ProgName;

    // Every file, also those without a dot in their names, which 7-Zip's "*.*" would skip.
    result.extracted =
        MUtil::MakeFolder(ctx.DataFolder) && MUtil::ArchiveExtract(archive, u"*"_s, ctx.DataFolder);
    if (!result.extracted) {
        MUtil::MsgBox(ExtractionFailedText(), MUtil::Mb::OKOnly + MUtil::Mb::Critical, QString());
        return result;
    }

    const QString listino = MUtil::ReadIniValue(u"infogen"_s, u"Listino"_s, u"0"_s);
    const QString lingua = MUtil::ReadIniValue(u"infogen"_s, u"lingua"_s, u"1"_s);
    result.entry =
        SettingsStore::RegisterCatalogue({ctx.ProgName, ctx.DataFolder, listino, lingua});
    if (result.entry <= 0) return result;

    const QString title =
        SafeName(MUtil::ReadIniValue(u"Lingua"_s + lingua, u"Titolo Programma"_s, u"Ricambi"_s),
                 u"Ricambi"_s);
    const QString desktop = MUtil::GetSpecialFolderPath(MUtil::CSIDL_DESKTOP);
    if (!desktop.isEmpty() && MUtil::MakeFolder(desktop))
        MUtil::MakeShortcut(QCoreApplication::applicationFilePath(), title, desktop);
    return result;
}

} // namespace quarvel
