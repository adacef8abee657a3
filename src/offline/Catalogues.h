// The catalogues installed for this user as the offline program offers them, and what it
// remembers of each between two starts. Free of widgets, so it is tested directly.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

namespace quarvel {

struct InstalledCatalogue
{
    QString name;       // the register's name, which tells two catalogues apart
    QString title;      // the catalogue's title in its language ("" when its INI has none)
    QDateTime lastUsed; // when it was last opened; else when it was installed
};

// Every registered catalogue whose data folder is there, the most recently used first.
QList<InstalledCatalogue> InstalledCatalogues();

// The catalogue a plain start opens: the active one, which is the one opened last or installed
// since; the most recent installed one when none is active.
QString LastUsedCatalogue();

// What a catalogue's window was left with: its geometry (as QWidget::saveGeometry gives it),
// the drawing shown and its zoom relative to the fitted drawing (0 when unknown).
struct RememberedView
{
    QByteArray geometry;
    QString drawing;
    double zoom = 0;
};

RememberedView RememberedViewOf(const QString &catalogue);
void Remember(const QString &catalogue, const RememberedView &view);
// Marks the catalogue as just opened, which makes it the active one.
void MarkUsed(const QString &catalogue);

// "Title (Name)", or the name alone when the title is missing or the same.
QString CatalogueLabel(const InstalledCatalogue &c);

} // namespace quarvel
