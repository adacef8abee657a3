// Fixed files of the catalogue's dati/ folder: page templates, style sheet, placeholder picture,
// logo, icon, manuals and the setup program.

#include "Catalogue.h"
#include "util/CatalogueNames.h"

#include <QFile>
#include <QFont>
#include <QImageWriter>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QSaveFile>

#include <cmath>
#include <cstdio>
#include <numbers>

namespace sample {

namespace Names = MUtil::Names;

namespace {

// Writes the bytes through QSaveFile, so the target changes only after a full write and commit.
// Any failure is reported with the path and returns false.
bool save(const QString &path, const QByteArray &bytes)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        std::fprintf(stderr, "kestrix-sample: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// The image writer is attached to the save file before opening; it writes only after open
// succeeds, because of the order of the condition. Quality is set only when positive, so the
// default -1 leaves the format's own default.
bool saveImage(const QString &path, const QImage &img, const char *format, int quality = -1)
{
    QSaveFile f(path);
    QImageWriter w(&f, format);
    if (quality > 0) w.setQuality(quality);
    if (!f.open(QIODevice::WriteOnly) || !w.write(img) || !f.commit()) {
        std::fprintf(stderr, "kestrix-sample: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// A gear wheel outline, used by the logo, the icon and the placeholder.
QPainterPath gearPath(QPointF c, double r, int teeth)
{
    QPainterPath p;
    // Four points per tooth: phases 0 and 3 sit on the root circle (0.8 r) and phases 1 and 2 on
    // the tip circle. They fall at 0, 0.22, 0.44 and 0.66 of the tooth pitch.
    for (int t = 0; t < teeth * 4; ++t) {
        // t / 4 is the tooth index by integer division. Example with 12 teeth, a 30 degree pitch:
        // tooth 0 has points at 0, 6.6, 13.2 and 19.8 degrees, and tooth 1 starts at 30.
        const double f = 2 * std::numbers::pi * (t / 4 + (t % 4) * 0.22) / teeth;
        const double rr = (t % 4 == 1 || t % 4 == 2) ? r : r * 0.8;
        const QPointF q = c + QPointF(std::cos(f), std::sin(f)) * rr;
        // The first point starts the subpath, and closeSubpath joins the last root point back to
        // it.
        t == 0 ? p.moveTo(q) : p.lineTo(q);
    }
    p.closeSubpath();
    // The hub circle is a second subpath; under the odd-even fill rule, QPainterPath's default, it
    // stays unfilled as a hole.
    p.addEllipse(c, r * 0.3, r * 0.3);
    return p;
}

} // namespace

// Writes the search page, its row template and the print page. The && chain stops at the first
// failed save, so later templates are then not written.
bool writeTemplates(const QString &dati)
{
    // Search page. Each result row links to its drawing ("$APRI": the page command that opens
    // the drawing in the viewer with the part outlined). The page builder swaps the labels "Disegno
    // esploso" (first only), the column heading "Disegno" (exact case, a word of its own), and
    // "Articolo", "Descrizione", "Prezzo" and "Cerca" in any letter case everywhere, so those words
    // stand only where a translated label belongs: ids, classes and script avoid them. Each row
    // placeholder is replaced once, so the row template names each one once.
    const char *search = R"KX(<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<title>Cerca</title>
<link rel="stylesheet" href="stile.css">
</head>
<body class="page">
<header class="bar"><img class="logo" src="logo.bmp" alt=""><h1>Cerca</h1></header>
<form class="query" action="xproc:cerca" method="get" autocomplete="off">
  <label>Disegno esploso<input type="text" id="txtIMG" size="14"></label>
  <label>Articolo<input type="text" id="txtArt" size="14"></label>
  <label>Descrizione<input type="text" id="txtDes" size="24"></label>
  <a class="button" id="go" href="xproc:cerca">Cerca</a>
  <input type="submit" hidden>
</form>
<table class="list">
<thead><tr><th class="dwg">Disegno</th><th>Articolo</th><th>Descrizione</th><th class="ref">Pos.</th><th class="num">Prezzo</th></tr></thead>
<tbody>
$DETTAGLIO
</tbody>
</table>
</body>
</html>
)KX";
    // The row template is one table row whose five cells line up with the five headings of the
    // search table, each cell holding one placeholder.
    const char *row =
        R"KX(<tr><td class="dwg"><a href="$APRI">$DISEGNO</a></td><td class="code">$CODICE</td><td>$DESCRIZIONE</td><td class="ref">$RIFERIMENTO</td><td class="num">$PREZZO</td></tr>
)KX";
    // The print page holds a single figure whose image source is the $PATHIMMAGINE placeholder,
    // styled by the sheet class.
    const char *print = R"KX(<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<title>Stampa</title>
<link rel="stylesheet" href="stile.css">
</head>
<body class="print">
<header class="bar"><img class="logo" src="logo.bmp" alt=""><h1>Stampa</h1></header>
<figure class="sheet"><img src="$PATHIMMAGINE" alt=""></figure>
</body>
</html>
)KX";
    return save(dati + u'/' + Names::SearchTemplateFile, search) &&
           save(dati + u'/' + Names::SearchRowTemplateFile, row) &&
           save(dati + u'/' + Names::PrintTemplateFile, print);
}

// Every class the templates use (page, print, bar, logo, query, button, list, dwg, code, ref, num,
// sheet) has a rule in the style sheet, so renaming a class on one side needs the same change on
// the other.
bool writeStyleSheet(const QString &dati)
{
    const char *css = R"KX(/* Offline search and print pages */
:root { --ink: #1d2329; --muted: #66717c; --line: #d8dee4; --accent: #2f6f9f; --bg: #f6f8fa; }
* { box-sizing: border-box; }
body { margin: 0; font: 14px/1.45 "DejaVu Sans", Arial, sans-serif; color: var(--ink); background: #fff; }
.bar { display: flex; align-items: center; gap: 16px; padding: 10px 20px; border-bottom: 3px solid var(--accent); background: var(--bg); }
.bar h1 { margin: 0; font-size: 18px; font-weight: 600; letter-spacing: .02em; }
.logo { height: 40px; }
.query { display: flex; flex-wrap: wrap; align-items: flex-end; gap: 14px; padding: 16px 20px; }
.query label { display: flex; flex-direction: column; font-size: 12px; color: var(--muted); text-transform: uppercase; letter-spacing: .04em; }
.query input { margin-top: 4px; padding: 6px 8px; font: inherit; color: var(--ink); border: 1px solid var(--line); border-radius: 4px; text-transform: uppercase; }
.query input:focus { outline: 2px solid var(--accent); border-color: var(--accent); }
.button { display: inline-block; padding: 7px 18px; border-radius: 4px; background: var(--accent); color: #fff; text-decoration: none; font-weight: 600; }
.button:hover { background: #255a82; }
.list { width: calc(100% - 40px); margin: 0 20px 24px; border-collapse: collapse; }
.list th { text-align: left; font-size: 12px; color: var(--muted); text-transform: uppercase; letter-spacing: .04em; border-bottom: 2px solid var(--line); padding: 6px 8px; }
.list td { padding: 6px 8px; border-bottom: 1px solid var(--line); }
.list tbody tr:nth-child(even) { background: var(--bg); }
.list tbody tr:hover { background: #e8f1f8; }
.code { font-family: "DejaVu Sans Mono", monospace; white-space: nowrap; }
.dwg { white-space: nowrap; }
.dwg a { color: var(--accent); font-weight: 600; text-decoration: none; }
.dwg a:hover { text-decoration: underline; }
.ref { text-align: center; white-space: nowrap; }
.num { text-align: right; white-space: nowrap; }
.sheet { margin: 16px; text-align: center; }
.sheet img { max-width: 100%; max-height: calc(100vh - 110px); border: 1px solid var(--line); }
@media print {
  @page { size: landscape; margin: 10mm; }
  .bar { background: none; }
  .sheet img { max-height: none; border: 0; }
}
)KX";
    // The print media block sets landscape pages with 10 mm margins and removes the screen height
    // cap and border on the sheet image.
    return save(dati + u'/' + Names::StyleSheetFile, css);
}

// Draws the 800 x 600 picture shown where a drawing is unavailable and saves it as JPEG at the
// given quality.
bool writePlaceholder(const QString &dati, int quality)
{
    QImage img(800, 600, QImage::Format_RGB32);
    img.fill(QColor(246, 248, 250));
    QPainter g(&img);
    g.setRenderHint(QPainter::Antialiasing);
    // The dashed rounded frame is inset 30 px on every side: 30 + 740 + 30 = 800 and 30 + 540 + 30
    // = 600.
    g.setPen(QPen(QColor(190, 198, 206), 3, Qt::DashLine));
    g.setBrush(Qt::NoBrush);
    g.drawRoundedRect(QRectF(30, 30, 740, 540), 18, 18);
    g.setPen(QPen(QColor(150, 160, 170), 4));
    g.setBrush(QColor(226, 231, 236));
    // A gear of radius 90 with 14 teeth, centred at (400, 230).
    g.drawPath(gearPath(QPointF(400, 230), 90, 14));
    g.setPen(QPen(QColor(190, 70, 60), 10, Qt::SolidLine, Qt::RoundCap));
    // The strike line runs from (320, 150) to (480, 310); its midpoint is (400, 230), so it
    // crosses the gear through its centre.
    g.drawLine(QPointF(320, 150), QPointF(480, 310));
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(30);
    f.setBold(true);
    g.setFont(f);
    g.setPen(QColor(80, 90, 100));
    // The Italian caption comes first, in bold; the same message in four more languages follows in
    // a 120 px box below.
    g.drawText(QRectF(0, 360, 800, 44), Qt::AlignCenter, QStringLiteral("Disegno non disponibile"));
    f.setPixelSize(20);
    f.setBold(false);
    g.setFont(f);
    g.setPen(QColor(110, 120, 130));
    // The literal holds non-ASCII letters, hence fromUtf8; the \n splits it into two centred
    // lines.
    g.drawText(QRectF(0, 410, 800, 120), Qt::AlignCenter,
               QString::fromUtf8("Drawing not available · Zeichnung nicht verfügbar\n"
                                 "Vue non disponible · Dibujo no disponible"));
    g.end();
    return saveImage(dati + u'/' + Names::PlaceholderPictureFile, img, "jpg", quality);
}

// Draws a 320 x 80 banner, with a gear at the left and the upper-cased title and a fixed subtitle
// to its right, and saves it as BMP.
bool writeLogo(const QString &dati, const QString &title)
{
    QImage img(320, 80, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter g(&img);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(47, 111, 159), 3));
    g.setBrush(QColor(214, 230, 242));
    // A gear of radius 30 centred at (40, 40) fills the left 80 px square; the text starts at x
    // 84, just beyond it.
    g.drawPath(gearPath(QPointF(40, 40), 30, 12));
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(30);
    f.setBold(true);
    g.setFont(f);
    g.setPen(QColor(29, 35, 41));
    // The title is drawn in capitals at 30 px in the upper 40 px band; the subtitle sits below it
    // at 14 px.
    g.drawText(QRectF(84, 6, 236, 40), Qt::AlignVCenter | Qt::AlignLeft, title.toUpper());
    f.setPixelSize(14);
    f.setBold(false);
    g.setFont(f);
    g.setPen(QColor(102, 113, 124));
    g.drawText(QRectF(86, 46, 236, 24), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("spare parts catalogue"));
    g.end();
    return saveImage(dati + u'/' + Names::LogoFile, img, "bmp");
}

// Draws a 32 x 32 gear on a transparent background and saves it in ICO format. saveImage returns
// false if the image writer cannot produce that format.
bool writeIcon(const QString &dati)
{
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter g(&img);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(29, 60, 90), 1.5));
    g.setBrush(QColor(47, 111, 159));
    // With radius 14.5 around the centre (16, 16), the gear reaches from 1.5 to 30.5, which leaves
    // room for the 1.5 px outline inside the square.
    QPainterPath p = gearPath(QPointF(16, 16), 14.5, 10);
    // Odd-even fill keeps the hub circle transparent.
    p.setFillRule(Qt::OddEvenFill);
    g.drawPath(p);
    g.end();
    return saveImage(dati + u'/' + Names::IconFile, img, "ico");
}

// Writes a POSIX shell script at the given path, whatever its extension, and adds execute
// permission for owner, group and others. The script looks for the viewer program on PATH first,
// then beside itself, and runs it with /SETUP and the script's folder; if neither is found, it
// prints a message and exits with status 1.
bool writeSetupProgram(const QString &path)
{
    const char *script = R"KX(#!/bin/sh
# Installs the spare-parts catalogue stored beside this program for offline use: the offline
# viewer unpacks the catalogue archive of this folder and registers it.
here="$(cd "$(dirname "$0")" && pwd)"
if command -v quarvel >/dev/null 2>&1; then
    exec quarvel /SETUP "$here"
elif [ -x "$here/quarvel" ]; then
    exec "$here/quarvel" /SETUP "$here"
fi
echo "The offline viewer (quarvel) was not found: install it, then run this program again." >&2
exit 1
)KX";
    // A failed save stops here; otherwise the result is whether the permissions could be set.
    if (!save(path, script)) return false;
    return QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner |
                                           QFile::ExeGroup | QFile::ExeOther);
}

namespace {

// Text of one manual: a cover heading and subtitle, then chapters as title and text pairs, which
// writeHelp lays out.
struct Manual
{
    QString heading;
    QString subtitle;
    std::vector<std::pair<QString, QString>> sections; // title, text
};

// Returns the manual for a language index: 0 Italian, 1 English, 2 German, 3 French, and Spanish
// for any other value, so an unknown index still yields a manual.
Manual manual(int language)
{
    // Converts the UTF-8 literals, which hold accented letters.
    auto u = [](const char *s) { return QString::fromUtf8(s); };
    switch (language) {
    // Each case has five chapters, so in writeHelp every manual fills three chapter pages after
    // the cover.
    case 0:
        return {u("Manuale d'uso"),
                u("Catalogo ricambi su disegni esplosi"),
                {{u("1. Avvio"),
                  u("All'apertura il catalogo mostra a sinistra l'elenco dei disegni esplosi, "
                    "raggruppati per categoria. Aprite una categoria e scegliete un disegno: il "
                    "disegno compare nell'area centrale, adattato alla finestra.")},
                 {u("2. Trovare un ricambio"),
                  u("Portate il puntatore su un particolare del disegno. Il particolare viene "
                    "contornato a colori e nella tabella in basso compaiono codice, descrizione e "
                    "prezzo. Tutti i punti del disegno in cui lo stesso ricambio compare (per "
                    "esempio le quattro viti di un coperchio) si accendono dello stesso colore.")},
                 {u("3. Zoom e spostamento"),
                  u("I pulsanti Zoom + e Zoom - ingrandiscono e riducono il disegno; le frecce lo "
                    "spostano; Ridisegna lo riporta alla grandezza della finestra.")},
                 {u("4. Ricerca e stampa"),
                  u("Cerca Listino apre la ricerca in tutto il catalogo, Cerca Esploso la ricerca "
                    "nel disegno mostrato. Si può cercare per disegno, per parte del codice o per "
                    "parte della descrizione. Stampa apre una pagina con il disegno pronta per la "
                    "stampante.")},
                 {u("5. Uso senza collegamento"),
                  u("Scarica tutto copia l'intero catalogo sul computer e crea sul desktop il "
                    "collegamento al programma offline. Crea Setup scrive in una cartella a scelta "
                    "i file per installare il catalogo su un altro computer.")}}};
    case 1:
        return {
            u("User manual"),
            u("Spare-parts catalogue on exploded drawings"),
            {{u("1. Getting started"),
              u("The catalogue opens with the list of exploded drawings on the left, grouped by "
                "category. Open a category and choose a drawing: it appears in the main area, "
                "fitted to the window.")},
             {u("2. Finding a part"),
              u("Point at a part of the drawing. The part is outlined in colour and the table "
                "below shows its code, description and price. Every place where the same part "
                "occurs in the drawing (for example the four bolts of a cover) lights up in the "
                "same colour.")},
             {u("3. Zoom and pan"),
              u("Zoom in and Zoom out enlarge and reduce the drawing; the arrows move it; Fit to "
                "window brings it back to the size of the window.")},
             {u("4. Search and print"),
              u("Search price list searches the whole catalogue, Search this drawing the drawing "
                "on display. You can search by drawing, by part of the code or by part of the "
                "description. Print opens a page with the drawing, ready for the printer.")},
             {u("5. Working offline"),
              u("Download all copies the whole catalogue to this computer and puts a launcher for "
                "the offline viewer on the desktop. Create setup writes into a folder of your "
                "choice the files that install the catalogue on another computer.")}}};
    case 2:
        return {u("Bedienungsanleitung"),
                u("Ersatzteilkatalog mit Explosionszeichnungen"),
                {{u("1. Erste Schritte"),
                  u("Links zeigt der Katalog die Explosionszeichnungen, nach Kategorien geordnet. "
                    "Öffnen Sie eine Kategorie und wählen Sie eine Zeichnung: Sie erscheint in der "
                    "Mitte, an das Fenster angepasst.")},
                 {u("2. Ein Teil finden"),
                  u("Zeigen Sie mit der Maus auf ein Teil der Zeichnung. Das Teil wird farbig "
                    "umrandet, und die Tabelle darunter zeigt Code, Beschreibung und Preis. Alle "
                    "Stellen, an denen dasselbe Teil vorkommt (zum Beispiel die vier Schrauben "
                    "eines Deckels), leuchten in derselben Farbe auf.")},
                 {u("3. Zoomen und Verschieben"),
                  u("Vergrößern und Verkleinern ändern die Größe der Zeichnung; die Pfeile "
                    "verschieben sie; Ganzes Bild passt sie wieder an das Fenster an.")},
                 {u("4. Suchen und Drucken"),
                  u("Preisliste durchsuchen sucht im ganzen Katalog, In dieser Zeichnung suchen "
                    "nur in der angezeigten Zeichnung. Gesucht wird nach Zeichnung, nach einem "
                    "Teil des Codes oder der Beschreibung. Drucken öffnet eine druckfertige Seite "
                    "mit der Zeichnung.")},
                 {u("5. Arbeiten ohne Verbindung"),
                  u("Alles herunterladen kopiert den ganzen Katalog auf diesen Rechner und legt "
                    "eine Verknüpfung zum Offline-Programm auf den Desktop. Setup erstellen "
                    "schreibt in einen Ordner Ihrer Wahl die Dateien, mit denen der Katalog auf "
                    "einem anderen Rechner installiert wird.")}}};
    case 3:
        return {u("Manuel d'utilisation"),
                u("Catalogue de pièces détachées sur vues éclatées"),
                {{u("1. Démarrage"),
                  u("Le catalogue affiche à gauche la liste des vues éclatées, regroupées par "
                    "catégorie. Ouvrez une catégorie et choisissez une vue : elle apparaît dans la "
                    "zone centrale, ajustée à la fenêtre.")},
                 {u("2. Trouver une pièce"),
                  u("Placez le pointeur sur une pièce du dessin. La pièce est entourée en couleur "
                    "et le tableau du bas affiche son code, sa description et son prix. Tous les "
                    "endroits où la même pièce apparaît (par exemple les quatre vis d'un "
                    "couvercle) s'allument de la même couleur.")},
                 {u("3. Zoom et déplacement"),
                  u("Zoom avant et Zoom arrière agrandissent et réduisent le dessin ; les flèches "
                    "le déplacent ; Ajuster à la fenêtre le ramène à la taille de la fenêtre.")},
                 {u("4. Recherche et impression"),
                  u("Rechercher dans le tarif cherche dans tout le catalogue, Rechercher dans la "
                    "vue dans le dessin affiché. On cherche par dessin, par partie du code ou par "
                    "partie de la description. Imprimer ouvre une page prête pour l'imprimante.")},
                 {u("5. Travail hors ligne"),
                  u("Tout télécharger copie le catalogue entier sur cet ordinateur et place un "
                    "raccourci vers le programme hors ligne sur le bureau. Créer l'installation "
                    "écrit dans un dossier de votre choix les fichiers qui installent le catalogue "
                    "sur un autre ordinateur.")}}};
    default:
        return {
            u("Manual de usuario"),
            u("Catálogo de recambios sobre despieces"),
            {{u("1. Inicio"), u("El catálogo muestra a la izquierda la lista de despieces, "
                                "agrupados por categoría. Abra una categoría y elija un despiece: "
                                "aparece en la zona central, ajustado a la ventana.")},
             {u("2. Encontrar un recambio"),
              u("Lleve el puntero sobre una pieza del dibujo. La pieza se contornea en color y la "
                "tabla inferior muestra su código, descripción y precio. Todos los lugares donde "
                "aparece la misma pieza (por ejemplo los cuatro tornillos de una tapa) se iluminan "
                "del mismo color.")},
             {u("3. Zoom y desplazamiento"),
              u("Acercar y Alejar amplían y reducen el dibujo; las flechas lo desplazan; Ajustar a "
                "la ventana lo devuelve al tamaño de la ventana.")},
             {u("4. Búsqueda e impresión"),
              u("Buscar en la tarifa busca en todo el catálogo, Buscar en el despiece en el dibujo "
                "mostrado. Se puede buscar por despiece, por parte del código o por parte de la "
                "descripción. Imprimir abre una página lista para la impresora.")},
             {u("5. Trabajo sin conexión"),
              u("Descargar todo copia el catálogo completo en este ordenador y crea en el "
                "escritorio un acceso directo al programa sin conexión. Crear instalación escribe "
                "en la carpeta elegida los archivos que instalan el catálogo en otro "
                "ordenador.")}}};
    }
}

} // namespace

// Renders one A4 manual as PDF. It has a cover page with the title, heading, subtitle and sample
// picture, then the chapters two to a page under a running header, a rule and a page number. The
// PDF goes through QSaveFile and is committed only after painting is done.
bool writeHelp(const QString &path, int language, const QString &title, const QImage &sample)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "kestrix-sample: cannot write %s\n", qPrintable(path));
        return false;
    }
    {
        // The painter is ended and the writer destroyed inside this scope, so the PDF is complete
        // in file before commit() below.
        QPdfWriter pdf(&file);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        // At 150 dpi, all sizes below are device pixels: the 110 px margin is about 19 mm.
        pdf.setResolution(150);
        pdf.setTitle(title + QStringLiteral(" - ") + manual(language).heading);
        pdf.setCreator(QStringLiteral("kestrix-sample"));
        // The painter draws on the PDF writer, and each newPage() call starts a fresh page under
        // it.
        QPainter g(&pdf);
        const Manual m = manual(language);
        // w and h are read after the page size and resolution are set, so they are in 150 dpi
        // pixels of an A4 page.
        const double w = pdf.width(), h = pdf.height();
        const double margin = 110;
        // One font object is reused, with its size and weight changed before each block of text.
        QFont base(QStringLiteral("DejaVu Sans"));

        // Cover page.
        g.fillRect(QRectF(0, 0, w, h * 0.38), QColor(47, 111, 159));
        // The blue band covers the top 38% of the cover. Title, heading and subtitle are drawn in
        // white inside it, starting 12% down the page, then 120 px and 180 px lower.
        g.setPen(Qt::white);
        base.setPixelSize(74);
        base.setBold(true);
        g.setFont(base);
        g.drawText(QRectF(margin, h * 0.12, w - 2 * margin, 110), Qt::AlignLeft | Qt::AlignVCenter,
                   title);
        base.setPixelSize(40);
        base.setBold(false);
        g.setFont(base);
        g.drawText(QRectF(margin, h * 0.12 + 120, w - 2 * margin, 60),
                   Qt::AlignLeft | Qt::AlignVCenter, m.heading);
        g.drawText(QRectF(margin, h * 0.12 + 180, w - 2 * margin, 60),
                   Qt::AlignLeft | Qt::AlignVCenter, m.subtitle);
        // A null sample leaves the lower part of the cover empty.
        if (!sample.isNull()) {
            const QRectF box(margin, h * 0.44, w - 2 * margin, h * 0.45);
            // The picture is scaled to fit the box under the band, 45% of the page high, keeping
            // its aspect ratio, and then centred. Example: a 1600 x 1200 picture in a 1000 x 790
            // box becomes 1000 x 750.
            const QSizeF s = QSizeF(sample.size()).scaled(box.size(), Qt::KeepAspectRatio);
            g.drawImage(QRectF(box.center() - QPointF(s.width() / 2, s.height() / 2), s), sample);
        }

        // Chapters, two per page.
        const auto &sec = m.sections;
        for (size_t i = 0; i < sec.size(); ++i) {
            // Even chapters open a new page with the header line, the page number and a rule at y
            // 90; odd chapters share that page.
            if (i % 2 == 0) {
                pdf.newPage();
                g.setPen(QColor(102, 113, 124));
                base.setPixelSize(22);
                g.setFont(base);
                g.drawText(QRectF(margin, 40, w - 2 * margin, 40), Qt::AlignLeft | Qt::AlignVCenter,
                           title + QStringLiteral(" · ") + m.heading);
                g.drawText(QRectF(margin, h - 80, w - 2 * margin, 40),
                           Qt::AlignRight | Qt::AlignVCenter, QString::number(int(i / 2) + 2));
                g.setPen(QPen(QColor(47, 111, 159), 3));
                g.drawLine(QPointF(margin, 90), QPointF(w - margin, 90));
            }
            // The first chapter on a page starts at y 150 and the second at half the page height.
            const double top = i % 2 == 0 ? 150 : h * 0.5;
            base.setPixelSize(44);
            base.setBold(true);
            g.setFont(base);
            g.setPen(QColor(29, 35, 41));
            g.drawText(QRectF(margin, top, w - 2 * margin, 70), Qt::AlignLeft | Qt::AlignVCenter,
                       sec[i].first);
            base.setPixelSize(30);
            base.setBold(false);
            g.setFont(base);
            // Chapter text wraps inside a box h * 0.4 - 120 high below its title. On an A4 page at
            // 150 dpi, the first chapter's box ends above the half-height start of the second.
            g.drawText(QRectF(margin, top + 90, w - 2 * margin, h * 0.4 - 120),
                       Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, sec[i].second);
        }
        g.end();
    }
    // The target is replaced only here; a commit failure is reported the same way as an open
    // failure.
    if (!file.commit()) {
        std::fprintf(stderr, "kestrix-sample: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace sample
