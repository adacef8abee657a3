// The per-user register of installed catalogues, kept by QSettings in an INI file under the
// user's configuration folder.
#include "util/SettingsStore.h"
#include "util/CatalogueNames.h"

#include <QSettings>

#include <memory>

namespace SettingsStore {

namespace {

// Section and key names are catalogue names and may hold anything. "/" and "\" would open
// QSettings sub-groups, so they are written as %2F and %5C, and "%" itself as %25: two
// different names never share a stored key.
QString encodeName(const QString &name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        if (c == u'%')
            out += QStringLiteral("%25");
        else if (c == u'/')
            out += QStringLiteral("%2F");
        else if (c == u'\\')
            out += QStringLiteral("%5C");
        else
            out += c;
    }
    return out;
}

QString storedKey(const QString &section, const QString &key)
{
    QString group = encodeName(section);
    // QSettings keeps its top-level keys in a group "General" (any letter case): a catalogue of
    // that name gets its first letter encoded too.
    if (section.compare(QStringLiteral("general"), Qt::CaseInsensitive) == 0)
        group = u'%' + QString::number(section[0].unicode(), 16).toUpper() + group.mid(1);
    return group + u'/' + encodeName(key);
}

std::unique_ptr<QSettings> openStore(const QString &app)
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, app);
}

bool usable(const QString &app, const QString &section, const QString &key)
{
    return !app.isEmpty() && !section.isEmpty() && !key.isEmpty();
}

} // namespace

QString GetSetting(const QString &app, const QString &section, const QString &key,
                   const QString &def)
{
    if (!usable(app, section, key)) return def;
    const auto s = openStore(app);
    const QVariant v = s->value(storedKey(section, key));
    return v.isValid() ? v.toString() : def;
}

void SaveSetting(const QString &app, const QString &section, const QString &key,
                 const QString &value)
{
    if (!usable(app, section, key)) return;
    const auto s = openStore(app);
    s->setValue(storedKey(section, key), value);
    // Written through at once: the other deliverable may read it next.
    s->sync();
}

int RegisterCatalogue(const Registration &r)
{
    if (r.ProgName.isEmpty()) return 0;
    const QString list = MUtil::Names::RegisterSection;
    const auto s = openStore(App);
    // A catalogue already listed keeps its number; any other takes the first free entry.
    int k = 1;
    for (;; ++k) {
        const QString listed = s->value(storedKey(list, QString::number(k))).toString();
        if (listed.isEmpty() || listed == r.ProgName) break;
    }
    s->setValue(storedKey(list, QString::number(k)), r.ProgName);
    s->setValue(storedKey(r.ProgName, MUtil::Names::DataFolderKey), r.DataFolder);
    s->setValue(storedKey(r.ProgName, MUtil::Names::RegisteredPriceListKey), r.Listino);
    s->setValue(storedKey(r.ProgName, MUtil::Names::RegisteredLanguageKey), r.Lingua);
    s->setValue(storedKey(list, MUtil::Names::ActiveKey), r.ProgName);
    s->sync();
    return s->status() == QSettings::NoError ? k : 0;
}

QStringList RegisteredCatalogues()
{
    const QString list = MUtil::Names::RegisterSection;
    const auto s = openStore(App);
    QStringList names;
    for (int k = 1;; ++k) {
        const QString listed = s->value(storedKey(list, QString::number(k))).toString();
        if (listed.isEmpty()) break;
        names << listed;
    }
    return names;
}

} // namespace SettingsStore
