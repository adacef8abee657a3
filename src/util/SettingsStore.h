// Per-user register of installed catalogues (application "xRicambi"), shared by the control
// library and the offline program.
#pragma once

#include <QString>
#include <QStringList>

namespace SettingsStore {

inline const QString App = QStringLiteral("xRicambi");

QString GetSetting(const QString &app, const QString &section, const QString &key,
                   const QString &def);
void SaveSetting(const QString &app, const QString &section, const QString &key,
                 const QString &value);

struct Registration
{
    QString ProgName;
    QString DataFolder;
    QString Listino;
    QString Lingua;
};

// Finds the first "elenco" entry that is empty or equals ProgName exactly, writes the catalogue's
// entries in their fixed order and makes it the active one. Returns the entry number used, or 0
// when nothing could be registered (no name, or the store could not be written).
int RegisterCatalogue(const Registration &r);

// The names under "elenco" 1, 2, 3, ... up to the first empty entry, in that order.
QStringList RegisteredCatalogues();

} // namespace SettingsStore
