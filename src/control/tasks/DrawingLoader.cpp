/*
 * Fetches one drawing's data through the link: its record, its picture or the placeholder, then
 * its zones' article descriptions and prices. Each method is one step the viewer calls in turn;
 * none keeps state beyond the link.
 */
#include "control/tasks/DrawingLoader.h"

#include "control/core/Zones.h"
#include "control/data/xmlRecordset.h"
#include "control/link/xHttp.h"
#include "control/tasks/StartupRules.h"
#include "util/Blanks.h"
#include "util/CatalogueNames.h"
#include "util/FileNames.h"

using namespace Qt::StringLiterals;

namespace kx::tasks {

DrawingRecord DrawingLoader::readRecord(const QString &key)
{
    DrawingRecord record;
    xmlRecordset rs;
    // An answer that fails to load has no rows, so the record comes back not found with empty
    // fields.
    rs.Carica(mLink.RichiediDati(MUtil::Names::DrawingDataCommand, {u"CODICE"_s, key}));
    if (rs.nrRighe() <= 0) return record;
    // Only the first row is read, whatever else came.
    rs.riga = 0;
    record.found = true;
    record.imageFile = MUtil::TrimRightBlanks(rs.GetCampo(u"IMMAGINE"_s)).toString();
    record.memo = MUtil::TrimRightBlanks(rs.GetCampo(u"MEMO"_s)).toString();
    return record;
}

bool DrawingLoader::fetchPicture(const QString &imageFile)
{
    // A name from the server never leads out of the data folder.
    return MUtil::IsPlainFileName(imageFile) && mLink.GetFile(imageFile, QString(), false);
}

void DrawingLoader::fetchPlaceholder()
{
    // Its result is ignored: an earlier copy may be in the folder already.
    mLink.GetFile(Placeholder, QString(), false);
}

QString DrawingLoader::loadZones(ZoneTable &zones, const QString &memo,
                                 const QString &zoneSeparator, QChar tokenSeparator,
                                 const QString &listino)
{
    // LoadZones gives the codes of the coded zones; with none, no price request is made.
    const QString codes = LoadZones(zones, memo, zoneSeparator, tokenSeparator);
    if (!codes.isEmpty()) LoadZonePrices(zones, codes, listino);
    return codes;
}

void DrawingLoader::LoadZonePrices(ZoneTable &zones, const QString &codes, const QString &listino)
{
    xmlRecordset rs;
    // All codes go in one request, not one per zone.
    rs.Carica(mLink.RichiediDati(MUtil::Names::ArticleRowsCommand,
                                 {u"LISTINO"_s, listino, u"ARTICOLI"_s, codes}));
    ApplyZonePrices(zones, rs);
}

} // namespace kx::tasks
