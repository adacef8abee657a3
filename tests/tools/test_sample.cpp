// The demo catalogue generator, run as a program: the folder it writes must be one the viewer and
// the server can use (lists, hot zones, prices, translations, templates, fixed files).

#include "TestFiles.h"
#include "TreePaths.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPolygonF>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>

namespace {

// Path of the generator below the build tree; binaryDir() resolves that tree at run time, so the
// tests need no path fixed at compile time.
QString programPath()
{
    return kxtest::binaryDir() + QStringLiteral("/bin/kestrix-sample");
}

// Runs the generator and returns its exit code, or -1 when it does not finish within five minutes
// or ends abnormally; a crash therefore never reads as success (0). Standard error is read only
// when `err` is given, and only after the process has finished.
int runSample(const QStringList &args, QByteArray *err = nullptr)
{
    QProcess p;
    p.start(programPath(), args);
    if (!p.waitForFinished(300000)) return -1;
    if (err) *err = p.readAllStandardError();
    // A crash reports NormalExit false, and its exitCode() carries no meaning, so it is folded
    // into -1.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

using Row = std::map<std::string, std::string>;

// Rows of one list: the root must be DATI, each child a row of named text fields.
std::vector<Row> readList(const QString &path, bool *ok)
{
    std::vector<Row> rows;
    pugi::xml_document doc;
    // A list is accepted only when the file is non-empty, does not open with an XML declaration,
    // parses as UTF-8 and has DATI as its root element; on failure `ok` is false and no rows come
    // back.
    const QByteArray bytes = kxtest::readFile(path);
    *ok = !bytes.isEmpty() && !bytes.startsWith("<?xml") &&
          doc.load_buffer(bytes.constData(), size_t(bytes.size()), pugi::parse_default,
                          pugi::encoding_utf8) &&
          std::string(doc.document_element().name()) == "DATI";
    if (!*ok) return rows;
    // Only element children become rows, so comments and text between rows are skipped. Within a
    // row each child element's name maps to its text; a field name given twice keeps its last
    // value, and a missing field is absent from the map, so Row::at() throws for it.
    for (pugi::xml_node r : doc.document_element().children())
        if (r.type() == pugi::node_element) {
            Row row;
            for (pugi::xml_node f : r.children())
                row[f.name()] = f.text().get();
            rows.push_back(std::move(row));
        }
    return rows;
}

// Minimal INI reader: section -> key -> value (names lower-cased, one pair of quotes dropped).
using Ini = std::map<QString, std::map<QString, QString>>;
// Lines before any section header land in the section named "". Keys and section names are trimmed
// and lower-cased, values are trimmed; lines without '=' or beginning with '=' are skipped.
// Example: `Sepchar = " 44"` gives key "sepchar" and value " 44", because the quotes keep the
// leading space that trimming would otherwise drop.
Ini readIni(const QByteArray &bytes)
{
    Ini ini;
    QString section;
    for (QString line : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2).trimmed().toLower();
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0) continue;
        QString value = line.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) &&
            value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        ini[section][line.left(eq).trimmed().toLower()] = value;
    }
    return ini;
}

// One hot zone: its outline in the memo's 0..2000 coordinates, and the article code it names.
struct Zone
{
    QPolygonF points;
    QString code;
};

// Parses a MEMO strictly: every zone "n,x;y,...,x;y,CODE" with exactly n points, closed.
std::vector<Zone> parseMemo(const QString &memo, QString *error)
{
    std::vector<Zone> zones;
    // Zones are separated by '|' and the fields of a zone by ','. An empty memo yields a single
    // empty text, whose count does not parse, so it is reported as an error and not as zero zones.
    for (const QString &text : memo.split(QLatin1Char('|'))) {
        const QStringList tok = text.split(QLatin1Char(','));
        bool ok = false;
        const int n = tok.value(0).toInt(&ok);
        // A zone holds its point count, then that many points, then the code, so its tokens number
        // n + 2. Example: "4,0;0,10;0,10;10,0;0,AB" gives n = 4 and six tokens; tok[1] and tok[4]
        // are both "0;0", so the zone is closed, and its code is "AB". Fewer than four points
        // cannot form a closed outline with an area.
        if (!ok || n < 4 || tok.size() != n + 2) {
            *error = QStringLiteral("bad point count in: ") + text.left(60);
            // Any error discards every zone parsed so far; callers treat an empty result as
            // failure and read `error`.
            return {};
        }
        Zone z;
        for (int i = 1; i <= n; ++i) {
            const QStringList xy = tok[i].split(QLatin1Char(';'));
            bool okx = false, oky = false;
            const double x = xy.value(0).toDouble(&okx), y = xy.value(1).toDouble(&oky);
            // Each coordinate must lie in 0..2000, carry no sign and have at most one decimal
            // digit, so "12.5;30" passes and both "12.25;30" and "-1;30" fail.
            if (xy.size() != 2 || !okx || !oky || x < 0 || x > 2000 || y < 0 || y > 2000 ||
                !QRegularExpression(QStringLiteral("^\\d+(\\.\\d)?;\\d+(\\.\\d)?$"))
                     .match(tok[i])
                     .hasMatch()) {
                *error = QStringLiteral("bad point: ") + tok[i];
                return {};
            }
            z.points << QPointF(x, y);
        }
        // Closure is checked on the text of the points, so "10;10" and "10.0;10" count as
        // different points.
        if (tok[1] != tok[n]) {
            *error = QStringLiteral("zone not closed: ") + text.left(60);
            return {};
        }
        z.code = tok[n + 1];
        zones.push_back(z);
    }
    return zones;
}

// std::string to QString, decoded as UTF-8, as the list fields are read.
QString q(const std::string &s)
{
    return QString::fromStdString(s);
}

// All tests of this fixture share one catalogue, generated once per suite: 14 drawings, seed 7,
// small pictures, title "Officina". The folder lives until TearDownTestSuite.
class Generated : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        sDir = std::make_unique<QTemporaryDir>();
        sOut = sDir->filePath(QStringLiteral("cat"));
        QByteArray err;
        sExit = runSample({QStringLiteral("--out"), sOut, QStringLiteral("--drawings"),
                           QStringLiteral("14"), QStringLiteral("--seed"), QStringLiteral("7"),
                           QStringLiteral("--picture-size"), QStringLiteral("small"),
                           QStringLiteral("--title"), QStringLiteral("Officina")},
                          &err);
        // The generator's error output is printed only on failure, so the reason is shown once and
        // not by every test.
        if (sExit != 0) std::fprintf(stderr, "%s\n", err.constData());
    }
    static void TearDownTestSuite() { sDir.reset(); }
    // sExit starts at -1, so every test of the fixture stops at once if the generator never ran or
    // failed.
    void SetUp() override { ASSERT_EQ(sExit, 0); }

    static QString file(const QString &rel) { return sOut + QLatin1Char('/') + rel; }
    // Reads lists/<lang>/<name> of the shared catalogue; a bad list is reported but the test goes
    // on with the rows returned, which are empty in that case.
    static std::vector<Row> list(int lang, const QString &name)
    {
        bool ok = false;
        auto rows = readList(file(QStringLiteral("lists/%1/").arg(lang) + name), &ok);
        EXPECT_TRUE(ok) << "lists/" << lang << "/" << name.toStdString();
        return rows;
    }

    static inline std::unique_ptr<QTemporaryDir> sDir;
    static inline QString sOut;
    static inline int sExit = -1;
};

TEST_F(Generated, CatalogueIniAndFixedFiles)
{
    const Ini cat = readIni(kxtest::readFile(file(QStringLiteral("catalogue.ini"))));
    // The keys below are read with at(), which throws for a missing key; gtest reports that as a
    // failed test.
    ASSERT_TRUE(cat.count(QStringLiteral("catalogue")));
    const auto &c = cat.at(QStringLiteral("catalogue"));
    EXPECT_EQ(c.at(QStringLiteral("title")), QStringLiteral("Officina"));
    EXPECT_EQ(c.at(QStringLiteral("listino")), QStringLiteral("0"));
    const QString setup = c.at(QStringLiteral("setup"));
    ASSERT_FALSE(setup.isEmpty());

    // The setup script named by the catalogue lives in dati/ and must be a shell script marked
    // executable.
    const QString setupPath = file(QStringLiteral("dati/") + setup);
    const QByteArray script = kxtest::readFile(setupPath);
    EXPECT_TRUE(script.startsWith("#!/bin/sh\n"));
    EXPECT_TRUE(script.contains("quarvel /SETUP \"$here\""));
    EXPECT_TRUE(QFileInfo(setupPath).isExecutable());

    // Minimum sizes of the fixed pictures, checked after decoding, so an empty or broken file
    // fails.
    struct Picture
    {
        const char *name;
        QSize minSize;
    } pictures[] = {{"null.jpg", {200, 150}}, {"logo.bmp", {64, 16}}, {"vorn.ico", {16, 16}}};
    for (const auto &p : pictures) {
        QImageReader r(file(QStringLiteral("dati/") + QLatin1String(p.name)));
        const QImage img = r.read();
        EXPECT_FALSE(img.isNull()) << p.name << ": " << r.errorString().toStdString();
        EXPECT_GE(img.width(), p.minSize.width()) << p.name;
        EXPECT_GE(img.height(), p.minSize.height()) << p.name;
    }
    EXPECT_EQ(QImageReader(file(QStringLiteral("dati/logo.bmp"))).format(), "bmp");
    EXPECT_EQ(QImageReader(file(QStringLiteral("dati/null.jpg"))).format(), "jpeg");
    EXPECT_EQ(QImageReader(file(QStringLiteral("dati/vorn.ico"))).format(), "ico");
    EXPECT_TRUE(kxtest::readFile(file(QStringLiteral("dati/stile.css"))).contains("{"));
}

TEST_F(Generated, LanguageIniHoldsEverySection)
{
    const QByteArray bytes = kxtest::readFile(file(QStringLiteral("dati/Officina.ini")));
    ASSERT_FALSE(bytes.isEmpty());
    // The decoded text is thrown away; decoding runs only so that hasError() reports any invalid
    // UTF-8 sequence.
    QStringDecoder utf8(QStringDecoder::Utf8);
    (void)QString(utf8(bytes));
    EXPECT_FALSE(utf8.hasError()) << "the INI file must be UTF-8";
    const Ini ini = readIni(bytes);

    const auto &info = ini.at(QStringLiteral("infogen"));
    EXPECT_EQ(info.at(QStringLiteral("lingua")), QStringLiteral("1"));
    // The expected value keeps its leading space, which the file can carry only inside quotes (see
    // readIni).
    EXPECT_EQ(info.at(QStringLiteral("sepchar")), QStringLiteral(" 44"));
    const char *names[] = {"Italiano", "English", "Deutsch", "Français", "Español"};
    // Each of the five languages has a display name and a help document, and every help file must
    // begin with the PDF signature.
    for (int l = 1; l <= 5; ++l) {
        EXPECT_EQ(info.at(QStringLiteral("des.lingua %1").arg(l)), QString::fromUtf8(names[l - 1]));
        const QString help = info.at(QStringLiteral("help%1").arg(l));
        EXPECT_TRUE(kxtest::readFile(file(QStringLiteral("dati/") + help)).startsWith("%PDF")) << l;
    }

    // Every interface text the viewer looks up, in every language, never empty.
    const char *keys[] = {"Titolo Programma",
                          "Lingua",
                          "Elenco disegni esplosi",
                          "Anagrafica Elemento",
                          "Download",
                          "Avanzamento",
                          "Descrizione",
                          "Codice",
                          "Prezzo",
                          "Documentazione",
                          "Crea Setup",
                          "Cerca Listino",
                          "Cerca Esploso",
                          "Stampa",
                          "Zoom +",
                          "Zoom -",
                          "Ridisegna",
                          "Sposta in alto",
                          "Sposta immagine a destra",
                          "Sposta in basso",
                          "sposta a sinistra",
                          "MSG:Scaricare tutti i file?",
                          "MSG:Download completato",
                          "MSG:Download incompleto",
                          "Cartella file Setup...",
                          "MSG:Creati i file di setup in",
                          "Disegno esploso",
                          "Articolo",
                          "btnCerca"};
    for (int l = 1; l <= 5; ++l) {
        const QString sec = QStringLiteral("lingua%1").arg(l);
        ASSERT_TRUE(ini.count(sec)) << sec.toStdString();
        // Keys are lowered before the lookup because readIni stores them lower-cased; each value
        // must be non-empty and at most 254 characters long.
        for (const char *k : keys) {
            const auto &s = ini.at(sec);
            const auto it = s.find(QString::fromUtf8(k).toLower());
            ASSERT_TRUE(it != s.end()) << sec.toStdString() << " lacks " << k;
            EXPECT_FALSE(it->second.isEmpty()) << sec.toStdString() << " " << k;
            EXPECT_LE(it->second.size(), 254) << k;
        }
    }
    // Language 1 reads exactly as the viewer was designed.
    const std::pair<const char *, const char *> design[] = {
        {"Anagrafica Elemento", "Anagrafica dell'elemento"},
        {"Download", "Scarica tutto"},
        {"Avanzamento", "Download file in corso..."},
        {"Titolo Programma", "Ricambi"},
        {"btnCerca", "Cerca"},
        {"sposta a sinistra", "sposta a sinistra"},
        {"MSG:Scaricare tutti i file?", "Scaricare tutti i file?"},
    };
    // Only language 1 is compared text for text; the other languages need only be present and
    // non-empty.
    for (const auto &[k, v] : design)
        EXPECT_EQ(ini.at(QStringLiteral("lingua1")).at(QString::fromUtf8(k).toLower()),
                  QString::fromUtf8(v))
            << k;
    // The "Lingua" label differs between languages 1 and 2, so the sections are not mere copies of
    // one another.
    EXPECT_NE(ini.at(QStringLiteral("lingua2")).at(QStringLiteral("lingua")),
              ini.at(QStringLiteral("lingua1")).at(QStringLiteral("lingua")));
}

TEST_F(Generated, DrawingListGroupedWithUniqueCodes)
{
    std::vector<std::set<std::string>> desPerLang;
    // Each language's drawing list must hold all 14 drawings, each code once.
    for (int l = 1; l <= 5; ++l) {
        const auto rows = list(l, QStringLiteral("menu.xml"));
        ASSERT_EQ(rows.size(), 14u);
        std::set<std::string> codes, closedCats, des;
        std::string current;
        for (const Row &r : rows) {
            EXPECT_TRUE(codes.insert(r.at("CODICE")).second) << "repeated " << r.at("CODICE");
            EXPECT_FALSE(r.at("CODICE").empty());
            // Search texts are upper-cased, so drawing codes are too.
            EXPECT_EQ(q(r.at("CODICE")), q(r.at("CODICE")).toUpper());
            const std::string &cat = r.at("CAT");
            // Rows of a category must be contiguous: on each change the category just left is
            // closed, and seeing it again fails. Example with categories A, A, B: the first row
            // closes "" and opens A, the third closes A and opens B, so closedCats is {"", A}.
            if (cat != current) {
                EXPECT_FALSE(closedCats.count(cat)) << "category " << cat << " comes back";
                closedCats.insert(current);
                current = cat;
            }
            des.insert(r.at("DES"));
            EXPECT_TRUE(QFileInfo::exists(file(QStringLiteral("dati/") + q(r.at("IMMAGINE")))))
                << r.at("IMMAGINE");
        }
        // The last category is never closed, and the "" from the first row is, so a size of 2 or
        // more means at least two distinct categories.
        EXPECT_GE(closedCats.size(), 2u);
        desPerLang.push_back(des);
    }
    // Only languages 1 and 2 are compared: their sets of descriptions must differ.
    EXPECT_NE(desPerLang[0], desPerLang[1]) << "category names are translated";
}

TEST_F(Generated, ZonesParseCloseAndNameListedArticles)
{
    for (int l = 1; l <= 5; ++l) {
        // Codes of price lists 0 and 1 in this language; every zone code must appear in both.
        std::set<std::string> codes[2];
        for (int p = 0; p < 2; ++p)
            for (const Row &r : list(l, QStringLiteral("articoli-%1.xml").arg(p)))
                codes[p].insert(r.at("COD"));
        std::set<std::string> menu;
        for (const Row &r : list(l, QStringLiteral("menu.xml")))
            menu.insert(r.at("CODICE"));

        bool repeatedCode = false;
        const auto rows = list(l, QStringLiteral("immagini.xml"));
        // One picture-list row per drawing, each naming a drawing from the menu.
        ASSERT_EQ(rows.size(), menu.size());
        for (const Row &r : rows) {
            EXPECT_TRUE(menu.count(r.at("CODICE")));
            QString error;
            const auto zones = parseMemo(q(r.at("MEMO")), &error);
            ASSERT_FALSE(zones.empty()) << r.at("CODICE") << ": " << error.toStdString();
            // Limits on each drawing: at most 101 zones, and at most 99 points per zone, the
            // closing point included.
            EXPECT_LE(zones.size(), 101u);
            std::map<QString, int> seen;
            for (const Zone &z : zones) {
                EXPECT_LE(z.points.size(), 99);
                EXPECT_TRUE(codes[0].count(z.code.toStdString())) << z.code.toStdString();
                EXPECT_TRUE(codes[1].count(z.code.toStdString())) << z.code.toStdString();
                // `seen` restarts for every drawing, so only a code met twice within one drawing
                // sets the flag; the flag holds for the whole language.
                repeatedCode |= ++seen[z.code] >= 2;
            }
        }
        EXPECT_TRUE(repeatedCode) << "some part occurs more than once in a drawing";
    }
}

TEST_F(Generated, ArticlesAndAssembliesAgree)
{
    // Article prices may use either '.' or ',' with 2 to 4 decimals; assembly prices must use '.',
    // as dotPrice requires.
    const QRegularExpression price(QStringLiteral("^\\d+[.,]\\d{2,4}$"));
    const QRegularExpression dotPrice(QStringLiteral("^\\d+\\.\\d{2,4}$"));
    std::map<std::string, double> prices[2];
    std::set<QChar> separators;
    for (int p = 0; p < 2; ++p) {
        for (const Row &r : list(1, QStringLiteral("articoli-%1.xml").arg(p))) {
            const QString pr = q(r.at("PR"));
            ASSERT_TRUE(price.match(pr).hasMatch()) << r.at("COD") << " " << r.at("PR");
            // Records which separator this price uses; across both lists of language 1 each
            // separator must occur at least once.
            separators.insert(pr.at(pr.indexOf(QRegularExpression(QStringLiteral("[.,]")))));
            // The price is stored with ',' turned into '.', so "12,50" is kept as 12.5; a code
            // listed twice in one price list fails.
            EXPECT_TRUE(
                prices[p]
                    .emplace(r.at("COD"),
                             QString(pr).replace(QLatin1Char(','), QLatin1Char('.')).toDouble())
                    .second)
                << "repeated article " << r.at("COD");
            EXPECT_EQ(q(r.at("DES")), q(r.at("DES")).toUpper());
        }
    }
    EXPECT_EQ(separators.size(), 2u) << "both decimal separators occur";
    // Each article of list 0 must be in list 1, since at() throws otherwise, and must cost
    // strictly more there.
    for (const auto &[code, p0] : prices[0])
        EXPECT_GT(prices[1].at(code), p0) << code;

    // Descriptions differ between languages for the same code.
    const auto it = list(1, QStringLiteral("articoli-0.xml"));
    const auto en = list(2, QStringLiteral("articoli-0.xml"));
    ASSERT_EQ(it.size(), en.size());
    // Only the first rows are compared, so both lists must start with the same article.
    EXPECT_NE(it[0].at("DES"), en[0].at("DES"));

    // One assembly row per part of each drawing: the codes of its zones, priced by its list.
    std::map<std::string, std::set<std::string>> zoneCodes;
    // Parse errors are ignored here, since ZonesParseCloseAndNameListedArticles checks the memos;
    // a bad memo adds no codes.
    for (const Row &r : list(1, QStringLiteral("immagini.xml"))) {
        QString error;
        for (const Zone &z : parseMemo(q(r.at("MEMO")), &error))
            zoneCodes[r.at("CODICE")].insert(z.code.toStdString());
    }
    for (int p = 0; p < 2; ++p) {
        std::map<std::string, std::set<std::string>> assembled;
        for (const Row &r : list(1, QStringLiteral("assiemi-%1.xml").arg(p))) {
            ASSERT_TRUE(dotPrice.match(q(r.at("PREZZO"))).hasMatch()) << r.at("PREZZO");
            // The assembly price must equal the article's price in the same list, so a code
            // missing from that list throws.
            EXPECT_DOUBLE_EQ(q(r.at("PREZZO")).toDouble(), prices[p].at(r.at("COD")));
            EXPECT_FALSE(r.at("DESCRIZIONE").empty());
            EXPECT_FALSE(r.at("RIFERIMENTO").empty());
            EXPECT_TRUE(assembled[r.at("ARTICOLO")].insert(r.at("COD")).second)
                << "part listed twice in " << r.at("ARTICOLO");
        }
        // Map equality: every drawing with zones has assembly rows for exactly its zone codes, and
        // there are no assembly rows for any other drawing.
        EXPECT_EQ(assembled, zoneCodes);
    }
}

// The search page builder replaces "Cerca", "Articolo", "Descrizione" and "Prezzo" in any letter
// case everywhere, and the first "Disegno esploso": the template must survive that.
TEST_F(Generated, SearchTemplateSurvivesLabelReplacement)
{
    // Emulates the page builder: the first case-sensitive "Disegno esploso" is replaced, then each
    // other label case-insensitively wherever it occurs.
    QString page = QString::fromUtf8(kxtest::readFile(file(QStringLiteral("dati/ricerca.htm"))));
    ASSERT_FALSE(page.isEmpty());
    const int first = page.indexOf(QStringLiteral("Disegno esploso"));
    ASSERT_GE(first, 0);
    // 15 is the length of "Disegno esploso", so exactly that occurrence is replaced.
    page.replace(first, 15, QStringLiteral("Exploded drawing"));
    const std::pair<const char *, const char *> labels[] = {{"Articolo", "Part number"},
                                                            {"Descrizione", "Description"},
                                                            {"Prezzo", "Price"},
                                                            {"Cerca", "Search"}};
    // Case-insensitive replacement also reaches words inside attributes, so an id or link
    // containing, say, "cerca" would be rewritten; the checks below show the ids, links and
    // placeholders came through intact.
    for (const auto &[from, to] : labels)
        page.replace(QLatin1String(from), QLatin1String(to), Qt::CaseInsensitive);

    for (const char *id : {"id=\"txtIMG\"", "id=\"txtArt\"", "id=\"txtDes\""})
        EXPECT_TRUE(page.contains(QLatin1String(id))) << id;
    EXPECT_TRUE(page.contains(QRegularExpression(QStringLiteral("href=\"[^\"]*xproc:"))));
    EXPECT_TRUE(page.contains(QStringLiteral("$DETTAGLIO")));
    EXPECT_TRUE(page.contains(QStringLiteral("href=\"stile.css\"")));
    EXPECT_TRUE(page.contains(QStringLiteral("src=\"logo.bmp\"")));
    // After only the first occurrence was replaced, none may remain, so the template has exactly
    // one case-sensitive "Disegno esploso".
    EXPECT_FALSE(page.contains(QStringLiteral("Disegno esploso")));
    for (const QString &w :
         {QStringLiteral("Exploded drawing"), QStringLiteral("Part number"),
          QStringLiteral("Description"), QStringLiteral("Price"), QStringLiteral("Search")})
        EXPECT_TRUE(page.contains(w)) << w.toStdString();

    const QString row =
        QString::fromUtf8(kxtest::readFile(file(QStringLiteral("dati/dettaglio.htm"))));
    // Each placeholder is replaced once per row: a second one would show as written.
    for (const char *ph :
         {"$CODICE", "$DESCRIZIONE", "$RIFERIMENTO", "$PREZZO", "$DISEGNO", "$APRI"})
        EXPECT_EQ(row.count(QLatin1String(ph)), 1) << ph;
    // Each result links to its drawing with the page command that opens it in the viewer.
    EXPECT_TRUE(row.contains(QStringLiteral("href=\"$APRI\"")));
    // The row template is pasted into a table, so it must start with a table row.
    EXPECT_TRUE(row.trimmed().startsWith(QStringLiteral("<tr")));
    EXPECT_TRUE(kxtest::readFile(file(QStringLiteral("dati/stampa.htm")))
                    .contains("src=\"$PATHIMMAGINE\""));
}

// Point-in-polygon by crossings: enough for the outlines the generator writes.
bool inside(const QPolygonF &poly, QPointF p)
{
    bool in = false;
    // Even-odd crossing test. A crossing is counted only when the edge spans the point's y, which
    // also keeps the division away from a horizontal edge (a.y == b.y). The repeated closing point
    // of a memo polygon makes a zero-length edge that never counts.
    for (int i = 0, j = int(poly.size()) - 1; i < poly.size(); j = i++) {
        const QPointF &a = poly[i], &b = poly[j];
        if ((a.y() > p.y()) != (b.y() > p.y()) &&
            p.x() < (b.x() - a.x()) * (p.y() - a.y()) / (b.y() - a.y()) + a.x())
            in = !in;
    }
    return in;
}

// Distance from p to the nearest segment between consecutive points; there is no segment from the
// last point back to the first, which suffices because memo outlines repeat their first point at
// the end.
double distanceToOutline(const QPolygonF &poly, QPointF p)
{
    double best = 1e18;
    for (int i = 0; i + 1 < poly.size(); ++i) {
        const QPointF a = poly[i], ab = poly[i + 1] - a;
        const double len2 = QPointF::dotProduct(ab, ab);
        // t projects p onto the segment and is clamped to its ends; a zero-length segment measures
        // to its point. Example: segment (0,0)-(10,0) and p (5,3) give t 0.5 and distance 3.
        const double t = len2 > 0 ? std::clamp(QPointF::dotProduct(p - a, ab) / len2, 0.0, 1.0) : 0;
        const QPointF d = p - (a + ab * t);
        best = std::min(best, std::hypot(d.x(), d.y()));
    }
    return best;
}

// A zone lies on its drawn part: nearly every pixel inside the outline is ink or shading, not
// the white sheet; and just outside the drawing's zones the sheet is mostly white.
TEST_F(Generated, ZonesCoverTheirParts)
{
    long inkTotal = 0, sampledTotal = 0;
    // Orders sizes by width, then height, so that the set counts the distinct picture sizes.
    std::set<QSize, bool (*)(const QSize &, const QSize &)> sizes(
        [](const QSize &a, const QSize &b) {
            return a.width() * 100000 + a.height() < b.width() * 100000 + b.height();
        });
    for (const Row &r : list(1, QStringLiteral("immagini.xml"))) {
        const QImage img = QImage(file(QStringLiteral("dati/") + q(r.at("IMMAGINE"))))
                               .convertToFormat(QImage::Format_Grayscale8);
        ASSERT_FALSE(img.isNull()) << r.at("IMMAGINE");
        sizes.insert(img.size());
        QString error;
        const auto zones = parseMemo(q(r.at("MEMO")), &error);
        int outsideWhite = 0, outsideAll = 0;
        for (const Zone &z : zones) {
            QPolygonF px;
            for (const QPointF &p : z.points)
                px << QPointF(p.x() * img.width() / 2000.0, p.y() * img.height() / 2000.0);
            const QRectF box = px.boundingRect();
            int ink = 0, all = 0;
            // A 3-pixel grid over the outline's box; only points inside the outline and more than
            // 3 pixels from its edge are sampled.
            for (double y = box.top(); y < box.bottom(); y += 3)
                for (double x = box.left(); x < box.right(); x += 3)
                    // Anti-aliased edges aside: points well inside the outline.
                    if (inside(px, QPointF(x, y)) && distanceToOutline(px, QPointF(x, y)) > 3.0) {
                        ++all;
                        // Grey values below 248 count as ink; the pictures were converted to 8-bit
                        // grey, so red() is that grey level.
                        ink += img.pixelColor(int(x), int(y)).red() < 248;
                    }
            if (all == 0) // a part too small for the sampling grid
                continue;
            // JPEG ringing lightens a pixel here and there; a misplaced outline would be mostly
            // white sheet.
            EXPECT_GE(double(ink) / all, 0.75) << r.at("CODICE") << " " << z.code.toStdString();
            inkTotal += ink;
            sampledTotal += all;
            // A ring just around the outline's box: mostly sheet, unless other parts are near.
            for (double x = box.left() - 12; x <= box.right() + 12; x += 4)
                for (double y : {box.top() - 12, box.bottom() + 12})
                    if (x >= 0 && y >= 0 && x < img.width() && y < img.height()) {
                        ++outsideAll;
                        outsideWhite += img.pixelColor(int(x), int(y)).red() >= 248;
                    }
        }
        EXPECT_GE(double(outsideWhite) / outsideAll, 0.6) << r.at("CODICE");
    }
    // Over all zones of all drawings, at least 98% of the sampled points must be ink, much
    // stricter than the 75% each single zone must reach.
    EXPECT_GE(double(inkTotal) / double(sampledTotal), 0.98);
    EXPECT_GE(sizes.size(), 2u) << "pictures come in more than one size";
}

TEST_F(Generated, ArchivesHoldTheirPicture)
{
    // 7-Zip is looked up on PATH under either program name; without it the test is skipped, not
    // failed.
    QString sevenZip = QStandardPaths::findExecutable(QStringLiteral("7zz"));
    if (sevenZip.isEmpty()) sevenZip = QStandardPaths::findExecutable(QStringLiteral("7z"));
    if (sevenZip.isEmpty()) GTEST_SKIP() << "no 7-Zip program";
    const QStringList archives =
        QDir(file(QStringLiteral("dati"))).entryList({QStringLiteral("*.7z")});
    ASSERT_FALSE(archives.isEmpty());
    QTemporaryDir x;
    for (const QString &a : archives) {
        // Each archive is named after its picture plus ".7z", so "RD-110.jpg.7z" must hold
        // "RD-110.jpg" and nothing else.
        const QString name = a.chopped(3);
        QProcess p;
        p.start(sevenZip, {QStringLiteral("x"), QStringLiteral("-y"),
                           QStringLiteral("-o") + x.path(), file(QStringLiteral("dati/") + a)});
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_EQ(QDir(x.path()).entryList(QDir::Files), QStringList{name});
        EXPECT_EQ(kxtest::readFile(x.filePath(name)),
                  kxtest::readFile(file(QStringLiteral("dati/") + name)))
            << a.toStdString();
        // The extracted file is removed so that the next archive's folder check sees only its own
        // file.
        QFile::remove(x.filePath(name));
    }
}

TEST(Sample, SameSeedSameCatalogue)
{
    QTemporaryDir dir;
    const QStringList common = {QStringLiteral("--drawings"), QStringLiteral("9"),
                                QStringLiteral("--no-pictures"), QStringLiteral("--quiet")};
    const QString a = dir.filePath(QStringLiteral("a")), b = dir.filePath(QStringLiteral("b")),
                  c = dir.filePath(QStringLiteral("c"));
    // Runs a and b share seed 3, run c uses seed 4; all three skip pictures, which keeps the runs
    // short.
    ASSERT_EQ(runSample(QStringList{QStringLiteral("--out"), a, QStringLiteral("--seed"),
                                    QStringLiteral("3")} +
                        common),
              0);
    ASSERT_EQ(runSample(QStringList{QStringLiteral("--out"), b, QStringLiteral("--seed"),
                                    QStringLiteral("3")} +
                        common),
              0);
    ASSERT_EQ(runSample(QStringList{QStringLiteral("--out"), c, QStringLiteral("--seed"),
                                    QStringLiteral("4")} +
                        common),
              0);
    // Identical seeds must give byte-identical lists in several languages and an identical
    // language INI; a different seed must change at least the picture list.
    for (const char *f : {"lists/1/immagini.xml", "lists/3/menu.xml", "lists/2/articoli-1.xml",
                          "lists/5/assiemi-0.xml", "dati/Demo.ini"})
        EXPECT_EQ(kxtest::readFile(a + QLatin1Char('/') + QLatin1String(f)),
                  kxtest::readFile(b + QLatin1Char('/') + QLatin1String(f)))
            << f;
    EXPECT_NE(kxtest::readFile(a + QStringLiteral("/lists/1/immagini.xml")),
              kxtest::readFile(c + QStringLiteral("/lists/1/immagini.xml")));
    // Without pictures the drawings still name them, and nothing else is missing.
    EXPECT_FALSE(QFileInfo::exists(a + QStringLiteral("/dati/RD-110.jpg")));
    EXPECT_TRUE(QFileInfo::exists(a + QStringLiteral("/dati/null.jpg")));
}

// Big catalogues paint a few pictures and share them among the drawings of each family.
TEST(Sample, LargeCatalogueSharesPictures)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("big"));
    // 150 drawings and 900 articles drawn from at most 8 painted pictures; archives are skipped.
    ASSERT_EQ(runSample({QStringLiteral("--out"), out, QStringLiteral("--drawings"),
                         QStringLiteral("150"), QStringLiteral("--articles"), QStringLiteral("900"),
                         QStringLiteral("--distinct-pictures"), QStringLiteral("8"),
                         QStringLiteral("--picture-size"), QStringLiteral("small"),
                         QStringLiteral("--no-archives"), QStringLiteral("--quiet")}),
              0);
    bool ok = false;
    const auto menu = readList(out + QStringLiteral("/lists/1/menu.xml"), &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(menu.size(), 150u);
    std::set<std::string> pictures, codes, cats;
    for (const Row &r : menu) {
        pictures.insert(r.at("IMMAGINE"));
        codes.insert(r.at("CODICE"));
        cats.insert(r.at("CAT"));
    }
    EXPECT_EQ(codes.size(), 150u);
    EXPECT_GT(cats.size(), 6u);
    // At most eight distinct picture names may be used across all drawings, and each one must
    // load.
    EXPECT_LE(pictures.size(), 8u);
    for (const std::string &p : pictures)
        EXPECT_FALSE(QImage(out + QStringLiteral("/dati/") + q(p)).isNull()) << p;
    // The article count is checked on language 4 only, with no check of `ok`; a rejected list
    // gives no rows and fails the count.
    const auto articles = readList(out + QStringLiteral("/lists/4/articoli-0.xml"), &ok);
    EXPECT_EQ(articles.size(), 900u);
}

// --svg writes every drawing as an SVG document of the picture's size; the zones are the same.
TEST(Sample, SvgDrawings)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("svg"));
    ASSERT_EQ(runSample({QStringLiteral("--out"), out, QStringLiteral("--drawings"),
                         QStringLiteral("4"), QStringLiteral("--picture-size"),
                         QStringLiteral("small"), QStringLiteral("--svg"),
                         QStringLiteral("--no-archives"), QStringLiteral("--quiet")}),
              0);
    bool ok = false;
    const auto drawings = readList(out + QStringLiteral("/lists/1/immagini.xml"), &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(drawings.size(), 4u);
    for (const Row &r : drawings) {
        const QString name = q(r.at("IMMAGINE"));
        EXPECT_TRUE(name.endsWith(QStringLiteral(".svg"))) << name.toStdString();
        QSvgRenderer svg(out + QStringLiteral("/dati/") + name);
        EXPECT_TRUE(svg.isValid()) << name.toStdString();
        const QSize size = svg.defaultSize();
        // With --picture-size small an SVG drawing declares one of two sizes, 800x600 or 1200x800.
        EXPECT_TRUE(size == QSize(800, 600) || size == QSize(1200, 800)) << name.toStdString();
        EXPECT_FALSE(r.at("MEMO").empty());
    }
    // --svg-drawings N: only the last N pictures.
    const QString mixed = dir.filePath(QStringLiteral("mixed"));
    // --svg-drawings 1 with 3 drawings and --no-pictures: exactly one drawing, the last in the
    // list, names an SVG.
    ASSERT_EQ(runSample({QStringLiteral("--out"), mixed, QStringLiteral("--drawings"),
                         QStringLiteral("3"), QStringLiteral("--no-pictures"),
                         QStringLiteral("--svg-drawings"), QStringLiteral("1"),
                         QStringLiteral("--quiet")}),
              0);
    const auto listed = readList(mixed + QStringLiteral("/lists/1/immagini.xml"), &ok);
    ASSERT_EQ(listed.size(), 3u);
    int svgs = 0;
    for (const Row &r : listed)
        svgs += q(r.at("IMMAGINE")).endsWith(QStringLiteral(".svg"));
    EXPECT_EQ(svgs, 1);
    EXPECT_TRUE(q(listed.back().at("IMMAGINE")).endsWith(QStringLiteral(".svg")));
}

TEST(Sample, RefusesBadArguments)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("x"));
    // Each case must end with a non-zero exit and leave no output folder: no arguments at all, a
    // title with a path separator, a drawing count of zero or not a number, and an unknown picture
    // size.
    const QStringList cases[] = {
        {},
        {QStringLiteral("--out"), out, QStringLiteral("--title"), QStringLiteral("../evil")},
        {QStringLiteral("--out"), out, QStringLiteral("--title"), QStringLiteral("a/b")},
        {QStringLiteral("--out"), out, QStringLiteral("--drawings"), QStringLiteral("0")},
        {QStringLiteral("--out"), out, QStringLiteral("--drawings"), QStringLiteral("ten")},
        {QStringLiteral("--out"), out, QStringLiteral("--picture-size"), QStringLiteral("huge")},
    };
    for (const QStringList &args : cases) {
        EXPECT_NE(runSample(args), 0) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_FALSE(QFileInfo::exists(out)) << args.join(QLatin1Char(' ')).toStdString();
    }
}

} // namespace
