// Loading one drawing without a window: its record, its picture fetched into the data folder
// (or the placeholder), its hot zones and their articles' descriptions and prices. The viewer
// loads the picture into its surface and fits it; this class talks to the link.
#pragma once

#include "util/CatalogueNames.h"

#include <QChar>
#include <QString>

class xHttp;

namespace kx {
struct ZoneTable;
}

namespace kx::tasks {

// The fields of a drawing record that the viewer reads, trailing blanks removed.
struct DrawingRecord
{
    bool found = false; // the answer had a row
    QString imageFile;  // IMMAGINE
    QString memo;       // MEMO: the hot zones
};

class DrawingLoader
{
public:
    // The picture shown when a drawing's own cannot be fetched.
    static inline const QString Placeholder = MUtil::Names::PlaceholderPictureFile;

    explicit DrawingLoader(xHttp &link) : mLink(link) {}

    // "DATIIMMAGINE" for `key`: the first row of the answer.
    DrawingRecord readRecord(const QString &key);
    // Makes sure the picture is in the data folder; false for a name that would lead out of it
    // (no request is made then) and for a picture that cannot be fetched.
    bool fetchPicture(const QString &imageFile);
    // Fetches the placeholder; its result is not looked at (a copy may be there already).
    void fetchPlaceholder();
    // Reads `memo` into `zones` and, when any zone carries a code, looks the codes up with one
    // "ELENCOARTICOLI" for price list `listino`. Returns the code list asked for ("" for none).
    QString loadZones(ZoneTable &zones, const QString &memo, const QString &zoneSeparator,
                      QChar tokenSeparator, const QString &listino);
    // The articles of the code list `codes` ("A;B;...", every coded zone in zone order) in one
    // "ELENCOARTICOLI" for price list `listino`: each coded zone gets the description and price
    // of its article. A price that does not fit ends the lookup at that zone.
    void LoadZonePrices(ZoneTable &zones, const QString &codes, const QString &listino);

private:
    xHttp &mLink;
};

} // namespace kx::tasks
