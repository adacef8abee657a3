#include "control/core/Mtrad.h"

#include "control/core/ViewerState.h"
#include "util/CatalogueNames.h"
#include "util/MUtil.h"

#include <QCoreApplication>
#include <QHash>
#include <QLibraryInfo>
#include <QList>
#include <QPointer>
#include <QRegularExpression>
#include <QTranslator>

using namespace Qt::StringLiterals;

namespace kx::Mtrad {

namespace {

struct OwnWording
{
    const char16_t *key, *italian, *english, *german, *french, *spanish;
};

// Texts of ours that a catalogue made for the design texts does not translate: the part rows'
// menu, the messages of download all and of the documentation link, the browser window's menu
// and close button, the wait text of a time-stamp check, the search page's drawing column, the
// drawing list's filter and the Cancel of long work.
constexpr OwnWording OwnWordings[] = {
    {u"Mostra nel disegno", u"Mostra nel disegno", u"Show in drawing", u"In der Zeichnung zeigen",
     u"Montrer dans le dessin", u"Mostrar en el dibujo"},
    {u"Copia collegamento", u"Copia collegamento", u"Copy link", u"Link kopieren",
     u"Copier le lien", u"Copiar enlace"},
    {u"MSG:Download non riuscito", u"Download non riuscito", u"Download failed",
     u"Download fehlgeschlagen", u"Échec du téléchargement", u"La descarga ha fallado"},
    {u"MSG:Download incompleto", u"Download incompleto. File non scaricati:",
     u"Download incomplete. Files not downloaded:",
     u"Download unvollständig. Nicht heruntergeladene Dateien:",
     u"Téléchargement incomplet. Fichiers non téléchargés :",
     u"Descarga incompleta. Archivos no descargados:"},
    {u"MSG:Nessun programma per aprire", u"Nessun programma per aprire", u"No program to open",
     u"Kein Programm zum Öffnen von", u"Aucun programme pour ouvrir",
     u"Ningún programa para abrir"},
    {u"Indietro", u"Indietro", u"Back", u"Zurück", u"Précédent", u"Atrás"},
    {u"Avanti", u"Avanti", u"Forward", u"Vor", u"Suivant", u"Adelante"},
    {u"Ricarica", u"Ricarica", u"Reload", u"Neu laden", u"Actualiser", u"Recargar"},
    {u"Copia", u"Copia", u"Copy", u"Kopieren", u"Copier", u"Copiar"},
    {u"Seleziona tutto", u"Seleziona tutto", u"Select all", u"Alles auswählen",
     u"Tout sélectionner", u"Seleccionar todo"},
    {u"Chiudi", u"Chiudi", u"Close", u"Schließen", u"Fermer", u"Cerrar"},
    {u"MSG:verifica", u"verifica", u"checking", u"Prüfung", u"vérification", u"comprobación"},
    {u"Disegno", u"Disegno", u"Drawing", u"Zeichnung", u"Vue", u"Despiece"},
    {u"Filtro disegni", u"Filtra per codice o descrizione", u"Filter by code or description",
     u"Nach Code oder Beschreibung filtern", u"Filtrer par code ou description",
     u"Filtrar por código o descripción"},
    {u"Annulla", u"Annulla", u"Cancel", u"Abbrechen", u"Annuler", u"Cancelar"},
    {u"MSG:file", u"file", u"files", u"Dateien", u"fichiers", u"archivos"},
    {u"MSG:Download annullato", u"Download annullato.", u"Download cancelled.",
     u"Download abgebrochen.", u"Téléchargement annulé.", u"Descarga cancelada."},
    {u"MSG:File scaricati", u"File scaricati:", u"Files downloaded:", u"Heruntergeladene Dateien:",
     u"Fichiers téléchargés :", u"Archivos descargados:"},
    {u"MSG:File non scaricati", u"File non scaricati:", u"Files not downloaded:",
     u"Nicht heruntergeladene Dateien:", u"Fichiers non téléchargés :",
     u"Archivos no descargados:"},
    {u"MSG:Setup annullato", u"Creazione dei file di setup annullata.",
     u"Creating the setup files was cancelled.", u"Erstellen der Setup-Dateien abgebrochen.",
     u"Création des fichiers d'installation annulée.",
     u"Creación de los archivos de instalación cancelada."},
};

// Lower case, without accents or surrounding blanks: "Français" and "francais" are one name.
QString folded(const QString &name)
{
    const QString decomposed = name.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing) out += c;
    return out.toCaseFolded().simplified();
}

QLocale::Language languageOfFolded(const QString &name)
{
    // Italian names, as a catalogue made in Italy may list its languages.
    static const QHash<QString, QLocale::Language> italian{
        {u"inglese"_s, QLocale::English},       {u"tedesco"_s, QLocale::German},
        {u"francese"_s, QLocale::French},       {u"spagnolo"_s, QLocale::Spanish},
        {u"portoghese"_s, QLocale::Portuguese}, {u"olandese"_s, QLocale::Dutch},
    };
    if (const auto it = italian.constFind(name); it != italian.cend()) return *it;
    for (int l = QLocale::AnyLanguage + 1; l <= QLocale::LastLanguage; ++l) {
        const auto language = QLocale::Language(l);
        if (folded(QLocale::languageToString(language)) == name ||
            folded(QLocale::languageToCode(language)) == name)
            return language;
        // Native names may carry a region ("español de España"): the first word will do.
        const auto locales =
            QLocale::matchingLocales(language, QLocale::AnyScript, QLocale::AnyTerritory);
        for (const QLocale &locale : locales) {
            const QString native = folded(locale.nativeLanguageName());
            if (native == name || native.section(u' ', 0, 0) == name) return language;
        }
    }
    return QLocale::AnyLanguage;
}

} // namespace

QLocale::Language LanguageNamed(const QString &name)
{
    static QHash<QString, QLocale::Language> known;
    const QString key = folded(name);
    if (key.isEmpty()) return QLocale::AnyLanguage;
    if (const auto it = known.constFind(key); it != known.cend()) return *it;
    QLocale::Language language = languageOfFolded(key);
    // "English (UK)", "Deutsch - DE": the first word.
    if (language == QLocale::AnyLanguage) {
        const qsizetype end = key.indexOf(QRegularExpression(u"[^\\p{L}]"_s));
        if (end > 0) language = languageOfFolded(key.left(end));
    }
    known.insert(key, language);
    return language;
}

QLocale::Language ShownLanguage()
{
    return LanguageNamed(MUtil::ReadIniValue(
        MUtil::Names::GeneralSection,
        MUtil::Names::LanguageNameKey + QString::number(viewerState().CurrentLanguage), QString()));
}

namespace {

const OwnWording *ownWording(const QString &key)
{
    for (const auto &w : OwnWordings) {
        if (key == QStringView(w.key)) return &w;
    }
    return nullptr;
}

QString wordingIn(const OwnWording &w, QLocale::Language language)
{
    switch (language) {
    case QLocale::Italian:
        return QString::fromUtf16(w.italian);
    case QLocale::English:
        return QString::fromUtf16(w.english);
    case QLocale::German:
        return QString::fromUtf16(w.german);
    case QLocale::French:
        return QString::fromUtf16(w.french);
    case QLocale::Spanish:
        return QString::fromUtf16(w.spanish);
    default:
        return {};
    }
}

} // namespace

QString OwnText(const QString &key, QLocale::Language language)
{
    const OwnWording *w = ownWording(key);
    return w ? wordingIn(*w, language) : QString();
}

QString Translate(const QString &key, const QString &def)
{
    // The language shown is read from the catalogue only for the few keys we have wordings of.
    const OwnWording *w = ownWording(key);
    const QString own = w ? wordingIn(*w, ShownLanguage()) : QString();
    if (own.isEmpty()) return MUtil::ReadIniValue(viewerState().LanguageSection, key, def);
    const QString text = MUtil::ReadIniValue(viewerState().LanguageSection, key, own);
    // The design wording found in another language's section was written there as a default
    // before we had a wording of our own: ours reads better.
    if (text == def && own != def) {
        MUtil::WriteIniValue(viewerState().LanguageSection, key, own, QString());
        return own;
    }
    return text;
}

bool FollowShownLanguage()
{
    // Parented to the application, so a new application never meets a translator of the old.
    static QList<QPointer<QTranslator>> installed;
    for (const QPointer<QTranslator> &t : std::as_const(installed))
        delete t.data(); // removes itself from the application
    installed.clear();
    QCoreApplication *app = QCoreApplication::instance();
    const QLocale::Language language = ShownLanguage();
    if (!app || language == QLocale::AnyLanguage || language == QLocale::C) return false;
    const QLocale locale(language);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    bool found = false;
    // qtbase: message box buttons, file and print dialogs; qtwebengine: the pages' own menus.
    for (const QString &catalogue : {u"qtbase"_s, u"qtwebengine"_s}) {
        auto *t = new QTranslator(app);
        if (t->load(locale, catalogue, u"_"_s, folder) && QCoreApplication::installTranslator(t)) {
            installed << t;
            found = found || catalogue == u"qtbase"_s;
        } else {
            delete t;
        }
    }
    return found;
}

} // namespace kx::Mtrad
