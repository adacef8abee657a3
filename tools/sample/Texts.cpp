/*
 * Holds the program's fixed multilingual text tables: language names and tags, interface captions
 * keyed by their Italian tag, part nouns per PartKind, product families with their two-letter
 * codes, and numbered group names. Each fixed table is a function-local static built on its first
 * call and returned by const reference, so a caller may keep the reference for the whole run, and
 * C++11 makes that first construction thread-safe. Every entry gives its five strings in one
 * order, Italian, English, German, French, Spanish. That is the order of languageNames and
 * languageTags, so a language's position there is its position in every other entry.
 */
#include "Texts.h"

namespace sample {

namespace {
// Converts with fromUtf8 because the literals contain non-ASCII letters such as ç, ä and É. The
// argument order is the column order that all tables below rely on.
Tr tr(const char *it, const char *en, const char *de, const char *fr, const char *es)
{
    return {QString::fromUtf8(it), QString::fromUtf8(en), QString::fromUtf8(de),
            QString::fromUtf8(fr), QString::fromUtf8(es)};
}
} // namespace

// Each language is named in its own language. This order defines the order of every other entry in
// the file.
const Tr &languageNames()
{
    static const Tr names = tr("Italiano", "English", "Deutsch", "Français", "Español");
    return names;
}

// Two-letter lowercase tags in the same order as languageNames, so "de" at the third place pairs
// with "Deutsch".
const Tr &languageTags()
{
    static const Tr tags = tr("it", "en", "de", "fr", "es");
    return tags;
}

// Keys are matched exactly as written, including the lowercase "sposta a sinistra" and "btnCerca".
// For keys that begin with "MSG:", the Italian value is the text after the prefix. A few values
// differ from their key: "Anagrafica Elemento" reads "Anagrafica dell'elemento", and "MSG:Download
// incompleto" gains a second sentence.
const std::vector<Caption> &captions()
{
    // Italian values are the viewer's own design wording (a caption's default, or the tag of a
    // button whose tool tip is its tag), so language 1 reads exactly as the program was designed.
    static const std::vector<Caption> list = {
        {"Titolo Programma",
         tr("Ricambi", "Spare parts", "Ersatzteile", "Pièces détachées", "Recambios")},
        {"Lingua", tr("Lingua", "Language", "Sprache", "Langue", "Idioma")},
        {"Elenco disegni esplosi", tr("Elenco disegni esplosi", "Exploded drawings",
                                      "Explosionszeichnungen", "Vues éclatées", "Despieces")},
        {"Anagrafica Elemento", tr("Anagrafica dell'elemento", "Part details", "Teiledaten",
                                   "Détails de la pièce", "Datos de la pieza")},
        {"Download", tr("Scarica tutto", "Download all", "Alles herunterladen", "Tout télécharger",
                        "Descargar todo")},
        {"Avanzamento",
         tr("Download file in corso...", "Downloading files...", "Dateien werden geladen...",
            "Téléchargement des fichiers...", "Descargando archivos...")},
        {"Descrizione",
         tr("Descrizione", "Description", "Beschreibung", "Description", "Descripción")},
        {"Codice", tr("Codice", "Code", "Code", "Code", "Código")},
        {"Prezzo", tr("Prezzo", "Price", "Preis", "Prix", "Precio")},
        {"Documentazione",
         tr("Documentazione", "Documentation", "Dokumentation", "Documentation", "Documentación")},
        {"Crea Setup", tr("Crea Setup", "Create setup", "Setup erstellen", "Créer l'installation",
                          "Crear instalación")},
        {"Cerca Listino", tr("Cerca Listino", "Search price list", "Preisliste durchsuchen",
                             "Rechercher dans le tarif", "Buscar en la tarifa")},
        {"Cerca Esploso", tr("Cerca Esploso", "Search this drawing", "In dieser Zeichnung suchen",
                             "Rechercher dans la vue", "Buscar en el despiece")},
        {"Stampa", tr("Stampa", "Print", "Drucken", "Imprimer", "Imprimir")},
        {"Zoom +", tr("Zoom +", "Zoom in", "Vergrößern", "Zoom avant", "Acercar")},
        {"Zoom -", tr("Zoom -", "Zoom out", "Verkleinern", "Zoom arrière", "Alejar")},
        {"Ridisegna", tr("Ridisegna", "Fit to window", "Ganzes Bild", "Ajuster à la fenêtre",
                         "Ajustar a la ventana")},
        {"Sposta in alto",
         tr("Sposta in alto", "Move up", "Nach oben", "Déplacer vers le haut", "Mover arriba")},
        {"Sposta immagine a destra", tr("Sposta immagine a destra", "Move right", "Nach rechts",
                                        "Déplacer vers la droite", "Mover a la derecha")},
        {"Sposta in basso",
         tr("Sposta in basso", "Move down", "Nach unten", "Déplacer vers le bas", "Mover abajo")},
        {"sposta a sinistra", tr("sposta a sinistra", "Move left", "Nach links",
                                 "Déplacer vers la gauche", "Mover a la izquierda")},
        {"MSG:Scaricare tutti i file?",
         tr("Scaricare tutti i file?", "Download all files?", "Alle Dateien herunterladen?",
            "Télécharger tous les fichiers ?", "¿Descargar todos los archivos?")},
        {"MSG:Download completato",
         tr("Download completato", "Download complete", "Download abgeschlossen",
            "Téléchargement terminé", "Descarga completada")},
        {"MSG:Download non riuscito",
         tr("Download non riuscito", "Download failed", "Download fehlgeschlagen",
            "Échec du téléchargement", "La descarga ha fallado")},
        {"MSG:Nessun programma per aprire",
         tr("Nessun programma per aprire", "No program to open", "Kein Programm zum Öffnen von",
            "Aucun programme pour ouvrir", "Ningún programa para abrir")},
        {"MSG:Download incompleto", tr("Download incompleto. File non scaricati:",
                                       "Download incomplete. Files not downloaded:",
                                       "Download unvollständig. Nicht heruntergeladene Dateien:",
                                       "Téléchargement incomplet. Fichiers non téléchargés :",
                                       "Descarga incompleta. Archivos no descargados:")},
        {"MSG:verifica", tr("verifica", "checking", "Prüfung", "vérification", "comprobación")},
        {"Cartella file Setup...",
         tr("Cartella file Setup...", "Setup files folder...", "Ordner für Setup-Dateien...",
            "Dossier des fichiers d'installation...", "Carpeta de archivos de instalación...")},
        {"MSG:Creati i file di setup in",
         tr("Creati i file di setup in", "Setup files created in", "Setup-Dateien erstellt in",
            "Fichiers d'installation créés dans", "Archivos de instalación creados en")},
        {"Disegno esploso", tr("Disegno esploso", "Exploded drawing", "Explosionszeichnung",
                               "Vue éclatée", "Despiece")},
        {"Disegno", tr("Disegno", "Drawing", "Zeichnung", "Vue", "Despiece")},
        {"Articolo", tr("Articolo", "Part number", "Artikel", "Article", "Artículo")},
        {"btnCerca", tr("Cerca", "Search", "Suchen", "Rechercher", "Buscar")},
        {"Chiudi", tr("Chiudi", "Close", "Schließen", "Fermer", "Cerrar")},
        {"Indietro", tr("Indietro", "Back", "Zurück", "Précédent", "Atrás")},
        {"Avanti", tr("Avanti", "Forward", "Vor", "Suivant", "Adelante")},
        {"Ricarica", tr("Ricarica", "Reload", "Neu laden", "Actualiser", "Recargar")},
        {"Copia", tr("Copia", "Copy", "Kopieren", "Copier", "Copiar")},
        {"Seleziona tutto", tr("Seleziona tutto", "Select all", "Alles markieren",
                               "Tout sélectionner", "Seleccionar todo")},
    };
    return list;
}

// The noun is picked by the numeric value of kind, so these entries must stay in the enumerator
// order of PartKind. The array holds PartKindCount entries. With 13 initializers, a larger count
// leaves the extra entries default-constructed, and a smaller one fails to compile.
const Tr &partNoun(PartKind kind)
{
    static const std::array<Tr, PartKindCount> nouns = {
        tr("CARCASSA", "HOUSING", "GEHÄUSE", "CARTER", "CARCASA"),
        tr("COPERCHIO", "COVER", "DECKEL", "COUVERCLE", "TAPA"),
        tr("ALBERO", "SHAFT", "WELLE", "ARBRE", "EJE"),
        tr("INGRANAGGIO", "GEAR", "ZAHNRAD", "PIGNON", "ENGRANAJE"),
        tr("CUSCINETTO", "BALL BEARING", "KUGELLAGER", "ROULEMENT", "RODAMIENTO"),
        tr("ROSETTA", "WASHER", "SCHEIBE", "RONDELLE", "ARANDELA"),
        tr("VITE TE", "HEX BOLT", "SECHSKANTSCHRAUBE", "VIS H", "TORNILLO HEXAGONAL"),
        tr("DADO ESAGONALE", "HEX NUT", "SECHSKANTMUTTER", "ÉCROU HEXAGONAL", "TUERCA HEXAGONAL"),
        tr("MOLLA", "SPRING", "FEDER", "RESSORT", "MUELLE"),
        tr("ANELLO DI TENUTA", "OIL SEAL", "WELLENDICHTRING", "BAGUE D'ÉTANCHÉITÉ", "RETÉN"),
        tr("DISTANZIALE", "SPACER", "DISTANZHÜLSE", "ENTRETOISE", "SEPARADOR"),
        tr("GIRANTE", "IMPELLER", "LAUFRAD", "TURBINE", "RODETE"),
        tr("ROTORE", "ROTOR", "LÄUFER", "ROTOR", "ROTOR"),
    };
    // Precondition: kind must be below PartKindCount. There is no range check before indexing.
    return nouns[size_t(kind)];
}

// The position in this list is the family index that Design::make takes, 0 for "RD" through 5 for
// "VL". Each family pairs a code prefix with its plural name in the five languages.
const std::vector<Family> &families()
{
    static const std::vector<Family> list = {
        {"RD", tr("Riduttori", "Gear units", "Getriebe", "Réducteurs", "Reductores")},
        {"PM", tr("Pompe", "Pumps", "Pumpen", "Pompes", "Bombas")},
        {"ME", tr("Motori elettrici", "Electric motors", "Elektromotoren", "Moteurs électriques",
                  "Motores eléctricos")},
        {"TR", tr("Trasmissioni", "Drive lines", "Antriebe", "Transmissions", "Transmisiones")},
        {"CL", tr("Cilindri", "Cylinders", "Zylinder", "Vérins", "Cilindros")},
        {"VL", tr("Valvole", "Valves", "Ventile", "Vannes", "Válvulas")},
    };
    return list;
}

// Returned by value rather than from a static table, because the number varies with each call. For
// example, n = 3 gives "Gruppo 3", "Group 3", "Gruppe 3", "Groupe 3" and "Grupo 3".
Tr numberedGroup(int n)
{
    // QString::number formats n without locale grouping or padding, so 1200 stays "1200" and a
    // negative n keeps its minus sign. The string is built once and shared by all five names.
    const QString num = QString::number(n);
    return {QStringLiteral("Gruppo ") + num, QStringLiteral("Group ") + num,
            QStringLiteral("Gruppe ") + num, QStringLiteral("Groupe ") + num,
            QStringLiteral("Grupo ") + num};
}

} // namespace sample
