/*
 * Reads and writes what the settings store holds per catalogue. InstalledCatalogues lists the
 * registered ones with a data folder, titled from their INI's language section and sorted newest
 * use first. LastUsedCatalogue prefers the stored active name and falls back to that list.
 * MarkUsed writes both the active name and the use time that the other two read back.
 * RememberedViewOf and Remember round-trip window geometry, drawing and zoom as text under the
 * catalogue's own section.
 */
#include "offline/Catalogues.h"

#include "util/CatalogueNames.h"
#include "util/MUtil.h"
#include "util/SettingsStore.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;
namespace Names = MUtil::Names;

namespace quarvel {

namespace {

QString stored(const QString &section, QLatin1StringView key)
{
    // An unset key reads as an empty string.
    return SettingsStore::GetSetting(SettingsStore::App, section, key, QString());
}

void store(const QString &section, QLatin1StringView key, const QString &value)
{
    SettingsStore::SaveSetting(SettingsStore::App, section, key, value);
}

} // namespace

QList<InstalledCatalogue> InstalledCatalogues()
{
    QList<InstalledCatalogue> found;
    for (const QString &name : SettingsStore::RegisteredCatalogues()) {
        const QString folder = stored(name, Names::DataFolderKey);
        // A catalogue whose folder setting is empty or no longer a directory is left out.
        if (folder.isEmpty() || !QFileInfo(folder).isDir()) continue;
        // A name registered twice is listed once, from its first entry.
        if (std::any_of(found.cbegin(), found.cend(),
                        [&](const InstalledCatalogue &c) { return c.name == name; }))
            continue;
        InstalledCatalogue c;
        c.name = name;
        // For example, folder "/data/Demo" and name "Demo" give "/data/Demo/Demo.ini".
        const QString ini = folder + u'/' + name + u".ini"_s;
        QString language = stored(name, Names::RegisteredLanguageKey);
        // With no registered language the title is read from the prefix's section for language
        // "1".
        if (language.isEmpty()) language = u"1"_s;
        c.title =
            MUtil::ProfileRead(ini, Names::LanguageSectionPrefix + language, u"Titolo Programma"_s);
        // MarkUsed writes this time in ISO form; an empty or unreadable value gives an invalid
        // date.
        c.lastUsed = QDateTime::fromString(stored(name, Names::LastUsedKey), Qt::ISODate);
        // Never opened here: the day it was installed, which its INI file was written on.
        if (!c.lastUsed.isValid()) c.lastUsed = QFileInfo(ini).lastModified();
        found << c;
    }
    // Sorts newest first, and the stable sort keeps register order among equal times.
    std::stable_sort(found.begin(), found.end(),
                     [](const InstalledCatalogue &a, const InstalledCatalogue &b) {
                         return a.lastUsed > b.lastUsed;
                     });
    return found;
}

QString LastUsedCatalogue()
{
    // Opening a catalogue makes it the active one, and so does installing or downloading one:
    // the active catalogue is the one last used or newly added.
    const QString active = stored(Names::RegisterSection, Names::ActiveKey);
    if (!active.isEmpty()) return active;
    const QList<InstalledCatalogue> all = InstalledCatalogues();
    return all.isEmpty() ? QString() : all.first().name;
}

RememberedView RememberedViewOf(const QString &catalogue)
{
    RememberedView v;
    // Geometry is kept as Base64 text; an unset key decodes to an empty array.
    v.geometry = QByteArray::fromBase64(stored(catalogue, Names::WindowGeometryKey).toLatin1());
    v.drawing = stored(catalogue, Names::LastDrawingKey);
    v.zoom = stored(catalogue, Names::LastZoomKey).toDouble();
    // Text that is not a number reads as 0. A negative, infinite or NaN zoom (NaN fails "> 0") is
    // also turned into 0, the "unknown" value.
    if (!(v.zoom > 0) || !std::isfinite(v.zoom)) v.zoom = 0;
    return v;
}

void Remember(const QString &catalogue, const RememberedView &view)
{
    if (catalogue.isEmpty()) return;
    store(catalogue, Names::WindowGeometryKey, QString::fromLatin1(view.geometry.toBase64()));
    store(catalogue, Names::LastDrawingKey, view.drawing);
    // For example, 1.5 is stored as "1.5000". A zoom of 0 or less is stored as empty, which reads
    // back as 0.
    store(catalogue, Names::LastZoomKey,
          view.zoom > 0 ? QString::number(view.zoom, 'f', 4) : QString());
}

void MarkUsed(const QString &catalogue)
{
    if (catalogue.isEmpty()) return;
    store(Names::RegisterSection, Names::ActiveKey, catalogue);
    // The time is stored in UTC with milliseconds, so two openings within one second still sort
    // apart.
    store(catalogue, Names::LastUsedKey,
          QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
}

QString CatalogueLabel(const InstalledCatalogue &c)
{
    // For example, title "Demo Parts" and name "Demo" give "Demo Parts (Demo)".
    if (c.title.isEmpty() || c.title == c.name) return c.name;
    return c.title + u" ("_s + c.name + u')';
}

} // namespace quarvel
