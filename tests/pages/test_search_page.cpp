// The search page builder, the print page and the host-form buttons, without a browser.
#include "FakeHostPage.h"
#include "TestFiles.h"
#include "TreePaths.h"
#include "control/core/HoverPass.h"
#include "control/pages/HostForm.h"
#include "control/pages/OpenCommand.h"
#include "control/pages/PageCharset.h"
#include "control/pages/PrintPage.h"
#include "control/pages/SearchPage.h"
#include "util/Like.h"
#include "util/MUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <map>

using namespace kx::pages;
using MUtil::Like;

namespace {

struct Row
{
    QString articolo, cod, descrizione, riferimento, prezzo;
};

// Builds the list the search page reads: a DATI root with one R element per row, in the given
// order. Each value goes through toHtmlEscaped, so test values holding "<", ">", "&" or quotes
// still give well-formed markup. The result is returned as UTF-8 bytes. An empty vector gives just
// "<DATI></DATI>".
QByteArray assemblyList(const std::vector<Row> &rows)
{
    QString s = QStringLiteral("<DATI>");
    for (const Row &r : rows) {
        // The five-argument arg() fills %1 to %5 in a single pass. A value such as "B%2" is
        // therefore inserted as it stands and is not itself substituted again.
        s += QStringLiteral("<R><ARTICOLO>%1</ARTICOLO><COD>%2</COD><DESCRIZIONE>%3</DESCRIZIONE>"
                            "<RIFERIMENTO>%4</RIFERIMENTO><PREZZO>%5</PREZZO></R>")
                 .arg(r.articolo.toHtmlEscaped(), r.cod.toHtmlEscaped(),
                      r.descrizione.toHtmlEscaped(), r.riferimento.toHtmlEscaped(),
                      r.prezzo.toHtmlEscaped());
    }
    s += QStringLiteral("</DATI>");
    return s.toUtf8();
}

// Translator that ignores the key and returns the default, so every label keeps its design word.
QString identity(const QString &, const QString &def)
{
    return def;
}

// gtest runs SetUp once, before the first test, so every test starts with KESTRIX_CODEPAGE set to
// the value below.
class CodePage : public ::testing::Environment
{
public:
    void SetUp() override { qputenv("KESTRIX_CODEPAGE", "65001"); }
};
// Registration happens during static initialisation. gtest takes ownership of the environment
// object; the returned pointer is kept only so that the call runs.
const auto *const codePageEnv = ::testing::AddGlobalTestEnvironment(new CodePage);

} // namespace

// ---------------------------------------------------------------------------------------------
// Wildcard matcher

TEST(Like, ClassicWildcardTable)
{
    // Invalid marks a pattern that Like rejects with an empty optional rather than with a plain
    // false.
    enum Expect { No, Yes, Invalid };
    // "*" matches any run, "?" one character, "#" one digit, and brackets a list or range. For
    // example "AAB" fails "*A*A*A*B" because the pattern needs three A's before the B.
    const struct
    {
        const char16_t *text;
        const char16_t *pattern;
        Expect expect;
    } cases[] = {
        {u"", u"*", Yes},
        {u"", u"", Yes},
        {u"A", u"", No},
        {u"ABC", u"ABC", Yes},
        {u"ABC", u"abc", No}, // letter case is exact
        {u"ABC", u"A*", Yes},
        {u"ABC", u"*C", Yes},
        {u"ABC", u"*B*", Yes},
        {u"ABC", u"*D*", No},
        {u"A-1201", u"*12*", Yes},
        {u"A-1x01", u"*1?01*", Yes},
        {u"A-101", u"*1?01*", No},
        {u"X7Y", u"X#Y", Yes},
        {u"XaY", u"X#Y", No},
        {u"B", u"[A-C]", Yes},
        {u"D", u"[A-C]", No},
        {u"D", u"[!A-C]", Yes},
        {u"B", u"[!A-C]", No},
        {u"-", u"[A-]", Yes}, // "-" at an end of the list is itself
        {u"-", u"[-A]", Yes},
        {u"!", u"[!]", Yes},     // a lone "!" is the list
        {u"a*b", u"a[*]b", Yes}, // a bracketed wildcard matches itself
        {u"axb", u"a[*]b", No},
        {u"a?b", u"a[?]b", Yes},
        {u"a#b", u"*[#]*", Yes},
        {u"a[b", u"a[[]b", Yes},
        {u"a]b", u"a]b", Yes}, // "]" alone is an ordinary character
        {u"ab", u"a[]b", Yes}, // "[]" stands for nothing
        {u"MOLLA [*]", u"*[*]*", Yes},
        {u"AAAB", u"*A*A*B", Yes},
        {u"AAB", u"*A*A*A*B", No},
        {u"abcabd", u"*abd", Yes}, // backtracking past a partial match
        {u"\u00c8X", u"?X", Yes},
        {u"A", u"[", Invalid},
        {u"A", u"*[A*", Invalid},
        {u"A", u"[C-A]", Invalid},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        const QString pattern = QString::fromUtf16(c.pattern);
        // Like returns an optional<bool>, with no value for a malformed pattern such as an
        // unclosed "[" or the reversed range "[C-A]".
        const auto r = Like(text, pattern);
        // Labels any failure inside the loop with the text and pattern involved, so one failing
        // row is identifiable among the whole table.
        SCOPED_TRACE(("'" + text + "' Like '" + pattern + "'").toStdString());
        if (c.expect == Invalid) {
            EXPECT_FALSE(r.has_value());
        } else {
            // ASSERT ends the test at this point, so an empty optional is never dereferenced on
            // the next line.
            ASSERT_TRUE(r.has_value());
            EXPECT_EQ(*r, c.expect == Yes);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Escaping and prices

TEST(EscapeHtml, AppendedFormIsTheSharedRule)
{
    // Fixed inputs cover a null string, markup and "&", control characters, punctuation, non-Latin
    // letters and U+FFFF, a character outside the BMP stored as a surrogate pair, and a lone high
    // surrogate.
    QStringList texts = {QString(),
                         QStringLiteral("<b>Vite</b> M8 & dado"),
                         QStringLiteral("tab\there\r\nline"),
                         QStringLiteral("{}|~#/\\[]^?'\"%;$"),
                         QStringLiteral("Caff\u00e8 \u00b0\u00a7 \u0416 \u4e2d \uffff"),
                         QString::fromUcs4(U"\U0001F527 wrench"),
                         QString(QChar(0xd800)) + QStringLiteral("lone")};
    auto *rng = QRandomGenerator::global();
    // Adds 200 random strings of 0 to 19 UTF-16 units. Each unit is chosen with even odds from
    // ASCII or from the whole 16-bit range, so unpaired surrogates also occur.
    for (int i = 0; i < 200; ++i) {
        QString s;
        const int n = int(rng->bounded(20));
        for (int k = 0; k < n; ++k)
            s += QChar(char16_t(rng->bounded(2) ? rng->bounded(128) : rng->bounded(0x10000)));
        texts << s;
    }
    for (const QString &t : texts) {
        QByteArray out;
        AppendEscapedHtml(out, t);
        // The bytes are read back as Latin-1, one character per byte. The test passes only if
        // every character of EscapeHtml's result is a single-byte character, as ASCII and numeric
        // references are.
        EXPECT_EQ(QString::fromLatin1(out), MUtil::EscapeHtml(t)) << t.toStdString();
    }
}

TEST(PriceFormat, EnglishAndItalianTable)
{
    const struct
    {
        const char *text;
        const char *en;
        const char *it;
    } cases[] = {
        {"1234.5", "1,234.50", "1.234,50"},
        {"0.125", "0.12", "0,12"}, // halves go to the even digit
        {"0.375", "0.38", "0,38"},
        {"2.675", "2.68", "2,68"},   // decided on the decimal text, not on its binary double
        {"0.01499", "0.01", "0,01"}, // rounded once: never to 0.0150 first
        {"0.12501", "0.13", "0,13"}, // just over a half goes up
        {"0.12500000001", "0.13", "0,13"},
        {"0.025", "0.02", "0,02"},
        {"-0.015", "-0.02", "-0,02"},
        {"", "0.00", "0,00"},
        {"abc", "0.00", "0,00"},
        {"12abc", "12.00", "12,00"},
        {"1,5", "1.00", "1,00"}, // "." is the only decimal separator
        {"-1234567.891", "-1,234,567.89", "-1.234.567,89"},
        {"-0.004", "0.00", "0,00"},
        {"999999.995", "1,000,000.00", "1.000.000,00"},
        {"100", "100.00", "100,00"},
        // beyond the currency: the locale's own writing; no number at all: no price, never "inf"
        {"1e20", "100,000,000,000,000,000,000.00", "100.000.000.000.000.000.000,00"},
        {"1e400", "", ""},
        {"-1e400", "", ""},
    };
    // Two formatters over the same table: en-US uses "," to group thousands and "." for decimals,
    // while it-IT uses the reverse.
    const PriceFormat en(QLocale(QLocale::English, QLocale::UnitedStates));
    const PriceFormat it(QLocale(QLocale::Italian, QLocale::Italy));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(en.format(text), QString::fromLatin1(c.en));
        EXPECT_EQ(it.format(text), QString::fromLatin1(c.it));
        QByteArray bytes;
        // append must write byte for byte the text that format returns. The Italian column is
        // plain ASCII, so QByteArray(c.it) is the expected form.
        it.append(bytes, text);
        EXPECT_EQ(bytes, QByteArray(c.it));
    }
}

TEST(PriceFormat, SameTextAsTheViewerInManyLocales)
{
    // Locales with different separators and grouping, plus the C locale, all checked against the
    // viewer's own formatter.
    const QLocale locales[] = {QLocale(QLocale::English, QLocale::UnitedStates),
                               QLocale(QLocale::Italian, QLocale::Italy),
                               QLocale(QLocale::German, QLocale::Switzerland),
                               QLocale(QLocale::French, QLocale::France),
                               QLocale(QLocale::Hindi, QLocale::India),
                               QLocale(QLocale::Arabic, QLocale::Egypt),
                               QLocale::c()};
    auto *rng = QRandomGenerator::global();
    for (const QLocale &loc : locales) {
        const PriceFormat f(loc);
        for (int i = 0; i < 300; ++i) {
            // The magnitude is up to 2e9, times a factor from 1 to 7, times 1000 when i is a
            // multiple of 3, and negated when i is even. The largest value, 2e9 * 7 * 1000 =
            // 1.4e13, stays well inside int64_t.
            const int64_t t = int64_t(rng->bounded(2000000000)) * (i % 7 + 1) * (i % 3 ? 1 : 1000) *
                              (i % 2 ? 1 : -1);
            const MUtil::Currency c{t};
            // The Currency integer is treated as ten-thousandths, so its text is t / 10000 with
            // four decimals. For example t = 12345 gives "1.2345".
            const QString text = QString::number(double(t) / 10000.0, 'f', 4);
            // ASSERT stops the whole test at the first mismatch instead of reporting up to 2100 of
            // them.
            ASSERT_EQ(f.format(text), kx::FormatPrice(c, loc))
                << loc.name().toStdString() << " " << text.toStdString();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Labels

TEST(SearchLabels, ReplacedInOrderAndEscaped)
{
    // Translations keyed by the Italian design word. "btnCerca" is the key whose translation
    // replaces "Cerca", as the "Ricerca" case below shows.
    const std::map<QString, QString> en = {
        {QStringLiteral("Disegno esploso"), QStringLiteral("Exploded <view>")},
        {QStringLiteral("Articolo"), QStringLiteral("Item")},
        {QStringLiteral("Descrizione"), QStringLiteral("Description")},
        {QStringLiteral("Prezzo"), QStringLiteral("Price")},
        {QStringLiteral("btnCerca"), QStringLiteral("Find")},
        {QStringLiteral("Disegno"), QStringLiteral("Drawing")}};
    // Returns the mapped translation, or the supplied default d when the key is absent.
    const TranslateFn tr = [&](const QString &k, const QString &d) {
        auto it = en.find(k);
        return it == en.end() ? d : it->second;
    };
    const struct
    {
        const char *page;
        const char *expected;
    } cases[] = {
        // only the first drawing label, and only in exact case
        {"Disegno esploso|Disegno esploso|disegno esploso",
         "Exploded &lt;view&gt;|Disegno esploso|disegno esploso"},
        // the others everywhere, any case, inside words and attributes too
        {"<a title=\"ARTICOLO\">articolo</a>", "<a title=\"Item\">Item</a>"},
        {"<title>Ricerca</title><input value=\"CERCA\">",
         "<title>RiFind</title><input value=\"Find\">"},
        {"Descrizione/Prezzo", "Description/Price"},
        // the drawing column: a word of its own, exact case, never part of the field's label
        {"<th>Disegno</th><td>disegno Disegni Disegno_1</td>",
         "<th>Drawing</th><td>disegno Disegni Disegno_1</td>"},
        {"Disegno esploso Disegno|Disegno esploso",
         "Exploded &lt;view&gt; Drawing|Disegno esploso"},
        {"no labels", "no labels"},
    };
    // Cases show that "Disegno esploso" is replaced once and in exact case only, with its
    // translation escaped. "Articolo", "Descrizione", "Prezzo" and "Cerca" are replaced everywhere
    // in any case, even inside "Ricerca" and attributes. A lone "Disegno" is replaced only as an
    // exact-case word of its own.
    for (const auto &c : cases)
        EXPECT_EQ(ReplaceLabels(QString::fromUtf8(c.page), tr), QString::fromUtf8(c.expected));

    // Defaults are the design words.
    EXPECT_EQ(ReplaceLabels(QStringLiteral("Articolo Cerca"), identity),
              QStringLiteral("Articolo Cerca"));
    // Maps "Articolo" to a text that contains "Prezzo". This shows that replacements run in a
    // fixed order and each one sees the output of the earlier ones.
    const TranslateFn chained = [](const QString &k, const QString &d) {
        if (k == u"Articolo") return QStringLiteral("Prezzo articolo");
        return k == u"Prezzo" ? QStringLiteral("Price") : d;
    };
    // "Articolo" becomes "Prezzo articolo". The later Prezzo step then turns "Prezzo" into
    // "Price". The inserted "articolo" is left alone because the Articolo step has already run.
    EXPECT_EQ(ReplaceLabels(QStringLiteral("Articolo"), chained), QStringLiteral("Price articolo"))
        << "a translation goes through the later replacements only";
}

// ---------------------------------------------------------------------------------------------
// The three tests

namespace {

// Rows chosen to separate the rules. There is a lowercase drawing "e1", codes that differ only in
// case ("D-50" and "d-51"), a description holding a literal "[*]", and a match that is found only
// through the reference field.
const std::vector<Row> kFilterRows = {
    {"E1", "A-1201", "VITE M8", "12", "1.5"}, {"E1", "B-1301", "DADO", "rif vite", "2"},
    {"E2", "A-1x01", "Rondella", "", ""},     {"e1", "C-12", "vite", "", ""},
    {"E2", "C-99", "MOLLA [*]", "", ""},      {"E3", "D-50", "perno", "VITE PRIGIONIERA", ""},
    {"E3", "d-51", "Perno", "", ""},
};

// Runs one query over kFilterRows and returns the codes of the rows kept, in list order. A query
// whose pattern is rejected returns the single marker "<invalid>", so the table can expect it like
// a list of codes.
QStringList codesFound(const QString &img, const QString &art, const QString &des)
{
    SearchInput in;
    in.pageTemplate = QStringLiteral("$DETTAGLIO");
    in.rowTemplate = QStringLiteral("$CODICE;");
    in.assemblies = assemblyList(kFilterRows);
    // BuildSearchPage gives an empty result when a pattern in the query is malformed. Otherwise it
    // gives the page and the number of rows written.
    const auto r = BuildSearchPage(in, PrepareQuery(img, art, des), identity);
    if (!r) return {QStringLiteral("<invalid>")};
    // "-" passes EscapeHtml unchanged, so the codes come back as they are
    QStringList codes = QString::fromUtf8(r->page).split(u';', Qt::SkipEmptyParts);
    // The row count the builder reports must equal the number of codes actually written to the
    // page.
    EXPECT_EQ(r->rows, codes.size());
    return codes;
}

} // namespace

TEST(SearchFilters, Table)
{
    const struct
    {
        const char *img, *art, *des;
        // Expected codes, separated by spaces, in the order the rows appear in kFilterRows.
        const char *codes;
    } cases[] = {
        {"*", "", "", "A-1201 B-1301 A-1x01 C-12 C-99 D-50 d-51"},
        {"", "", "", "A-1201 B-1301 A-1x01 C-12 C-99 D-50 d-51"},
        {"e1", "", "", "A-1201 B-1301"}, // upper-cased, then exact: "e1" is not listed
        {"E", "", "", ""},               // the drawing is compared whole
        {"", "12", "", "A-1201 C-12"},
        {"", "1?01", "", "A-1201 B-1301 A-1x01"}, // "?" is any one character
        {"", "1#01", "", "A-1201 B-1301"},        // "#" one digit
        {"", "[!A-C]-", "", "D-50 d-51"},
        {"", "d-5", "", "D-50"},         // "D-5" does not find "d-51"
        {"", "", "vite", "A-1201 D-50"}, // description or reference, upper case only
        {"", "", "[*]", "C-99"},
        {"E3", "", "prigion", "D-50"},
        {"E3", "", "perno", ""},  // "perno" and "Perno" are not "PERNO"
        {"E1", "13", "vite", ""}, // every test must hold
        {"", "[", "", "<invalid>"},
        {"", "", "a[b", "<invalid>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.img) + " / " + c.art + " / " + c.des);
        // Article and description patterns match anywhere in the field: "12" finds "A-1201" and
        // "C-12". Queries are upper-cased but data is not, so "vite" finds only "VITE M8" and the
        // reference "VITE PRIGIONIERA". Every non-empty filter must hold for a row to be kept.
        EXPECT_EQ(codesFound(QString::fromUtf8(c.img), QString::fromUtf8(c.art),
                             QString::fromUtf8(c.des)),
                  QString::fromUtf8(c.codes).split(u' ', Qt::SkipEmptyParts));
    }
}

TEST(SearchFilters, QueryIsUpperCasedAndStarMeansEveryDrawing)
{
    // "*" becomes an empty drawing filter, which keeps every drawing. The other fields are
    // upper-cased, including non-ASCII letters, so è becomes È.
    const SearchQuery q =
        PrepareQuery(QStringLiteral("*"), QStringLiteral("a-1"), QStringLiteral("caff\u00e8"));
    EXPECT_EQ(q.Immagine, QString());
    EXPECT_EQ(q.Articolo, QStringLiteral("A-1"));
    EXPECT_EQ(q.Descrizione, QStringLiteral("CAFF\u00c8"));
    EXPECT_EQ(PrepareQuery(QStringLiteral("exp-02"), {}, {}).Immagine, QStringLiteral("EXP-02"));
}

// ---------------------------------------------------------------------------------------------
// Row filling: the quick cut form must give exactly what replacing one placeholder after the
// other gives, also for templates and values holding "$" and parts of placeholders.

namespace {

// Reference model for a row. Each placeholder's first occurrence is replaced in a fixed order,
// each step working on the previous result. With the template "$CODICE$PREZZO", the code "$PREZZO"
// and the price "1.5", the text goes to "$PREZZO$PREZZO" and then to "1,50$PREZZO".
QString referenceRow(const QString &tpl, const Row &r, const PriceFormat &price)
{
    QString s = tpl;
    // Replaces only the first occurrence of what. A missing placeholder leaves s unchanged.
    auto first = [&](const QString &what, const QString &with) {
        const qsizetype at = s.indexOf(what);
        if (at >= 0) s.replace(at, what.size(), with);
    };
    first(QStringLiteral("$CODICE"), MUtil::EscapeHtml(r.cod));
    first(QStringLiteral("$DESCRIZIONE"), MUtil::EscapeHtml(r.descrizione));
    first(QStringLiteral("$RIFERIMENTO"), MUtil::EscapeHtml(r.riferimento));
    first(QStringLiteral("$PREZZO"), price.format(r.prezzo));
    return s;
}

} // namespace

TEST(SearchRows, CutFormEqualsOneByOneReplacement)
{
    // The pieces include fragments like "$DESCRIZ" and "IONE" that can join into a placeholder,
    // and a lone "$", so placeholders can also be formed across piece boundaries.
    const QStringList pieces = {
        QStringLiteral("$CODICE"), QStringLiteral("$DESCRIZIONE"), QStringLiteral("$RIFERIMENTO"),
        QStringLiteral("$PREZZO"), QStringLiteral("$DESCRIZ"),     QStringLiteral("IONE"),
        QStringLiteral("$"),       QStringLiteral("<td>"),         QStringLiteral("\u00e8"),
        QStringLiteral(" ")};
    // Values that hold placeholders or "$" exercise the step-by-step effect, where a value
    // inserted earlier is substituted by a later step.
    const QStringList values = {QString(),
                                QStringLiteral("A-1"),
                                QStringLiteral("$PREZZO"),
                                QStringLiteral("IONE"),
                                QStringLiteral("<x>"),
                                QStringLiteral("$DESCRIZIONE"),
                                QStringLiteral("caff\u00e8"),
                                QStringLiteral("$")};
    const PriceFormat price{QLocale(QLocale::Italian, QLocale::Italy)};
    auto *rng = QRandomGenerator::global();
    for (int iter = 0; iter < 400; ++iter) {
        QString tpl;
        // Between 0 and 7 pieces, so an empty row template is also tried.
        const int n = int(rng->bounded(8));
        for (int k = 0; k < n; ++k)
            tpl += pieces[int(rng->bounded(pieces.size()))];
        std::vector<Row> rows;
        for (int k = 0; k < 3; ++k) {
            // The price is a random amount in hundredths written by QString::number, for example
            // "123.45" or "7".
            rows.push_back({QStringLiteral("E"), values[int(rng->bounded(values.size()))],
                            values[int(rng->bounded(values.size()))],
                            values[int(rng->bounded(values.size()))],
                            QString::number(rng->bounded(100000) / 100.0)});
        }
        QString expected;
        for (const Row &r : rows)
            expected += referenceRow(tpl, r, price);
        SearchInput in;
        // Brackets around the slot show that the rows fill exactly the place of "$DETTAGLIO" and
        // nothing else.
        in.pageTemplate = QStringLiteral("[$DETTAGLIO]");
        in.rowTemplate = tpl;
        in.assemblies = assemblyList(rows);
        // The empty query keeps all rows. The Italian locale matches the formatter used by
        // referenceRow.
        const auto built = BuildSearchPage(in, PrepareQuery({}, {}, {}), identity,
                                           QLocale(QLocale::Italian, QLocale::Italy));
        ASSERT_TRUE(built);
        ASSERT_EQ(QString::fromUtf8(built->page), u'[' + expected + u']')
            << "template: " << tpl.toStdString();
    }
}

TEST(SearchPage, PageSlotAndMissingFiles)
{
    SearchInput in;
    in.rowTemplate = QStringLiteral("<tr>$CODICE</tr>");
    in.assemblies = assemblyList({{"E", "A<1", "d", "r", "1"}});
    // Only the first "$DETTAGLIO" takes the rows; the code is escaped like every other field.
    in.pageTemplate = QStringLiteral("a$DETTAGLIOb$DETTAGLIO");
    // The code "A<1" comes out as "A&lt;1", and the second "$DETTAGLIO" stays as literal text.
    EXPECT_EQ(BuildSearchPage(in, {}, identity)->page, "a<tr>A&lt;1</tr>b$DETTAGLIO");
    // No slot: the page as it is. No rows: the slot disappears.
    in.pageTemplate = QStringLiteral("plain");
    EXPECT_EQ(BuildSearchPage(in, {}, identity)->page, "plain");
    in.pageTemplate = QStringLiteral("<table>$DETTAGLIO</table>");
    // No row has the drawing "X", so the slot is removed and the table stays empty.
    EXPECT_EQ(BuildSearchPage(in, PrepareQuery(QStringLiteral("X"), {}, {}), identity)->page,
              "<table></table>");
    // A list that does not parse, or starts with a declaration, gives no rows.
    for (const QByteArray &list : {QByteArray("<DATI><R><COD>A</COD></R>"),
                                   QByteArray("<?xml version=\"1.0\"?><DATI><R><COD>A</COD></R>"
                                              "</DATI>"),
                                   QByteArray()}) {
        // An unclosed root, a leading XML declaration and an empty list each give zero rows and an
        // emptied slot.
        in.assemblies = list;
        const auto r = BuildSearchPage(in, {}, identity);
        EXPECT_EQ(r->rows, 0) << list.constData();
        EXPECT_EQ(r->page, "<table></table>");
    }
    // A missing row template gives rows of nothing; a missing page template an empty page.
    in.assemblies = assemblyList({{"E", "A", "d", "r", "1"}});
    in.rowTemplate.clear();
    EXPECT_EQ(BuildSearchPage(in, {}, identity)->page, "<table></table>");
    in.pageTemplate.clear();
    EXPECT_EQ(BuildSearchPage(in, {}, identity)->page, "");
}

// MakeSearchPage reads ricerca.htm, dettaglio.htm and assiemi.xml from the folder and writes
// _ricerca.htm there. These templates have no head, so a UTF-8 meta is prepended to the page.
TEST(SearchPage, InvalidPatternKeepsThePageShown)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    EXPECT_TRUE(kxtest::writeFile(d + "/ricerca.htm", "<p>$DETTAGLIO</p>"));
    EXPECT_TRUE(kxtest::writeFile(d + "/dettaglio.htm", "$CODICE "));
    EXPECT_TRUE(kxtest::writeFile(d + "/assiemi.xml", assemblyList({{"E", "A1", "d", "r", "1"}})));
    const SearchOutcome first = MakeSearchPage(d, "*", "", "", identity);
    EXPECT_TRUE(first.built && first.written);
    EXPECT_EQ(kxtest::readFile(d + "/_ricerca.htm"), "<meta charset=\"utf-8\"><p>A1 </p>");
    // The unclosed "[" in the article pattern makes the build fail. Nothing is written, so the
    // page from the first call stays on disk unchanged.
    const SearchOutcome bad = MakeSearchPage(d, "*", "A[", "", identity);
    EXPECT_FALSE(bad.built);
    EXPECT_FALSE(bad.written);
    EXPECT_EQ(kxtest::readFile(d + "/_ricerca.htm"), "<meta charset=\"utf-8\"><p>A1 </p>");
}

TEST(SearchPage, LegacyCodePageListKeepsItsLetters)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    EXPECT_TRUE(kxtest::writeFile(d + "/ricerca.htm", "$DETTAGLIO"));
    EXPECT_TRUE(kxtest::writeFile(d + "/dettaglio.htm", "$DESCRIZIONE|"));
    // windows-1252 bytes: "CAFFÈ" with È = 0xC8, not valid UTF-8
    EXPECT_TRUE(kxtest::writeFile(d + "/assiemi.xml",
                                  "<DATI><R><COD>1</COD><DESCRIZIONE>CAFF\xc8</DESCRIZIONE></R>"
                                  "<R><COD>2</COD><DESCRIZIONE>CAFFE</DESCRIZIONE></R></DATI>"));
    // The query is upper-cased to "CAFFÈ", so only row 1 matches, not the unaccented "CAFFE". The
    // È is then written as the numeric reference &#200;.
    const SearchOutcome o = MakeSearchPage(d, "*", "", "caff\u00e8", identity);
    EXPECT_EQ(o.rows, 1);
    EXPECT_EQ(kxtest::readFile(d + "/_ricerca.htm"), "<meta charset=\"utf-8\">CAFF&#200;|");
}

// ---------------------------------------------------------------------------------------------
// Golden pages: tests/pages/golden/<case>/ holds the templates, the list, "case.ini" (section
// "query": immagine, articolo, descrizione, locale; section "labels": translations) and the
// expected "_ricerca.htm".

TEST(SearchPage, GoldenCases)
{
    // Each subfolder of golden is one case, visited in name order.
    const QDir root(kxtest::sourceDir() + QStringLiteral("/tests/pages/golden"));
    const QStringList cases = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    ASSERT_FALSE(cases.isEmpty());
    // With KX_UPDATE_GOLDEN set, the current output is written over expected.htm before the
    // comparison, so the comparison then checks the freshly written file.
    const bool update = qEnvironmentVariableIsSet("KX_UPDATE_GOLDEN");
    for (const QString &name : cases) {
        SCOPED_TRACE(name.toStdString());
        const QString src = root.filePath(name);
        const QString ini = src + QStringLiteral("/case.ini");
        QTemporaryDir work;
        // Only the three inputs are copied into a temporary folder, so the generated page is
        // written there and never into the source tree.
        for (const char *f : {"ricerca.htm", "dettaglio.htm", "assiemi.xml"})
            QFile::copy(src + u'/' + QLatin1String(f), work.path() + u'/' + QLatin1String(f));
        // Reads the translation from the case's labels section. An empty or absent entry falls
        // back to the design word.
        const TranslateFn tr = [&](const QString &key, const QString &def) {
            const QString v = MUtil::ProfileRead(ini, QStringLiteral("labels"), key);
            return v.isEmpty() ? def : v;
        };
        auto q = [&](const char *key) {
            return MUtil::ProfileRead(ini, QStringLiteral("query"), QLatin1String(key));
        };
        const SearchOutcome o = MakeSearchPage(work.path(), q("immagine"), q("articolo"),
                                               q("descrizione"), tr, QLocale(q("locale")));
        ASSERT_TRUE(o.built && o.written);
        const QByteArray got = kxtest::readFile(o.path);
        if (update) {
            EXPECT_TRUE(kxtest::writeFile(src + QStringLiteral("/expected.htm"), got));
        }
        EXPECT_EQ(got, kxtest::readFile(src + QStringLiteral("/expected.htm")));
    }
}

// ---------------------------------------------------------------------------------------------
// Charset of templates and generated pages

TEST(PageCharset, GeneratedPagesDeclareUtf8)
{
    const char *meta = "<meta charset=\"utf-8\">";
    const struct
    {
        const char *label;
        QString page, expected;
    } cases[] = {
        {"http-equiv form",
         "<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">",
         "<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"},
        {"http-equiv, no blank", "<META CONTENT='text/html;charset=iso-8859-15' HTTP-EQUIV=x>",
         "<META CONTENT='text/html;charset=utf-8' HTTP-EQUIV=x>"},
        {"short form quoted", "<meta charset=\"ISO-8859-15\"><p>x</p>",
         "<meta charset=\"utf-8\"><p>x</p>"},
        {"short form bare", "<meta charset=windows-1252/>", "<meta charset=utf-8/>"},
        {"other metas untouched", "<meta name=\"author\" content=\"x\"><meta charset=latin1>",
         "<meta name=\"author\" content=\"x\"><meta charset=utf-8>"},
        {"none: first in the head", "<!DOCTYPE html><html><HEAD lang=it><title>t</title>",
         QString::fromLatin1("<!DOCTYPE html><html><HEAD lang=it>") + meta + "<title>t</title>"},
        {"none, no head: after html", "<html><body>x",
         QString::fromLatin1("<html>") + meta + "<body>x"},
        {"none, no html: after the document type", "<!doctype html><p>",
         QString::fromLatin1("<!doctype html>") + meta + "<p>"},
        {"a bare fragment", "<p>x</p>", QString::fromLatin1(meta) + "<p>x</p>"},
        {"<header> is no head", "<header>h</header>",
         QString::fromLatin1(meta) + "<header>h</header>"},
        {"empty stays empty", "", ""},
    };
    // DeclareUtf8 rewrites the charset value in either meta form and keeps the rest of the tag as
    // written. With no charset, it inserts a meta after the head tag, otherwise after html,
    // otherwise after the document type, and otherwise at the very start. An empty page stays
    // empty.
    for (const auto &c : cases)
        EXPECT_EQ(DeclareUtf8(c.page), c.expected) << c.label;
}

TEST(PageCharset, TemplatesReadInTheCharsetTheyName)
{
    const struct
    {
        const char *label;
        QByteArray bytes, inherited;
        QString text;
    } cases[] = {
        {"windows-1252 meta", "<meta charset=windows-1252>\xe8\x80", "",
         "<meta charset=windows-1252>è€"},
        {"ISO-8859-15 meta: 0xA4 is the euro", "<meta charset=\"iso-8859-15\">\xe8\xa4", "",
         "<meta charset=\"iso-8859-15\">è€"},
        {"UTF-8 meta", "<meta charset=utf-8>\xc3\xa8", "", "<meta charset=utf-8>è"},
        {"UTF-8 mark wins", "\xef\xbb\xbf<meta charset=windows-1252>\xc3\xa8", "",
         "<meta charset=windows-1252>è"},
        {"a row template takes its page's charset", "<td>\xe8\xa4</td>", "ISO-8859-15",
         "<td>è€</td>"},
        {"no meta, not UTF-8: the Windows code page", "<p>\xe8\x80</p>", "", "<p>è€</p>"},
        {"unknown charset: as a text file", "<meta charset=x-nothing>\xc3\xa8", "",
         "<meta charset=x-nothing>è"},
    };
    // DecodePageTemplate prefers a UTF-8 byte-order mark, then the charset its meta names, then
    // the inherited charset of the page, then the code page. The variable is set for these cases
    // and removed afterwards, so tests that run later see it unset.
    qputenv("KESTRIX_CODEPAGE", "65001");
    for (const auto &c : cases)
        EXPECT_EQ(DecodePageTemplate(c.bytes, c.inherited), c.text) << c.label;
    qunsetenv("KESTRIX_CODEPAGE");
}

// ---------------------------------------------------------------------------------------------
// Print page

TEST(PrintPage, PictureAddressEverywhere)
{
    const struct
    {
        const char *tpl, *image, *expected;
    } cases[] = {
        {"<img src=\"$PATHIMMAGINE\">", "E1.jpg", "<img src=\"./E1.jpg\">"},
        {"$PATHIMMAGINE|$PATHIMMAGINE", "null.jpg", "./null.jpg|./null.jpg"},
        {"$pathimmagine", "E1.jpg", "$pathimmagine"}, // exact letter case
        {"<img src=\"$PATHIMMAGINE\">", "a\"b<c>.jpg", "<img src=\"./a&quot;b&lt;c&gt;.jpg\">"},
        {"", "E1.jpg", ""},
    };
    // Every "$PATHIMMAGINE", in exact case only, becomes "./" followed by the escaped picture
    // name. An empty template stays empty.
    for (const auto &c : cases)
        EXPECT_EQ(FillPrintPage(QString::fromUtf8(c.tpl), QString::fromUtf8(c.image)),
                  QString::fromUtf8(c.expected));

    // The heading in the language shown, escaped; a picture named after it keeps its name.
    const TranslateFn english = [](const QString &key, const QString &def) {
        return key == u"Stampa" ? QStringLiteral("Print <all>") : def;
    };
    EXPECT_EQ(FillPrintPage(QStringLiteral("<title>Stampa</title><h1>Stampa</h1>stampa"
                                           "<img src=\"$PATHIMMAGINE\">"),
                            QStringLiteral("Stampa1.jpg"), english),
              QStringLiteral("<title>Print &lt;all&gt;</title><h1>Print &lt;all&gt;</h1>stampa"
                             "<img src=\"./Stampa1.jpg\">"));

    QTemporaryDir dir;
    EXPECT_TRUE(kxtest::writeFile(dir.path() + "/stampa.htm", "<img src=\"$PATHIMMAGINE\">"));
    // With an empty drawing name, MakePrintPage returns no path and writes no _stampa.htm.
    EXPECT_FALSE(MakePrintPage(dir.path(), QString()).has_value()) << "no drawing: nothing";
    EXPECT_FALSE(QFile::exists(dir.path() + "/_stampa.htm"));
    const auto path = MakePrintPage(dir.path(), QStringLiteral("E1.jpg"));
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, dir.path() + "/_stampa.htm");
    // The written page gets the UTF-8 meta in front, because the template has no head.
    EXPECT_EQ(kxtest::readFile(*path), "<meta charset=\"utf-8\"><img src=\"./E1.jpg\">");
}

// ---------------------------------------------------------------------------------------------
// Online buttons

TEST(HostForm, ValuesThenFirstClick)
{
    using Ids = std::vector<std::optional<QString>>;
    const struct
    {
        // The outer nullopt means the page has no form at all. An inner nullopt is a child without
        // an id.
        std::optional<Ids> ids;
        const char *click;
        // FakeHostPage records each call by child index, as "set i=value" or "click i".
        QStringList calls;
    } cases[] = {
        {Ids{"img", "lng", "lst", "ricerca", "stampa"},
         "ricerca",
         {"set 0=E1", "set 1=2", "set 2=0", "click 3"}},
        {Ids{"stampa", "img", "x", "img", "lst", "stampa"},
         "stampa",
         {"set 1=E1", "set 3=E1", "set 4=0", "click 0"}}, // every "img", the first "stampa"
        {Ids{"IMG", "Lng", "ricerca2", std::nullopt, "lst"}, "ricerca", {"set 4=0"}},
        {Ids{}, "ricerca", {}},
        {std::nullopt, "ricerca", {}}, // no form
    };
    // Each "img" child gets the picture name, "lng" gets 2 and "lst" gets "0". Then the first
    // child whose id equals the click name is clicked, after all values are set. Ids are compared
    // exactly, so "IMG", "Lng" and "ricerca2" take no part.
    for (const auto &c : cases) {
        kxtest::FakeHostPage page;
        page.children = c.ids;
        SubmitHostForm(page, QStringLiteral("E1"), 2, QStringLiteral("0"),
                       QString::fromLatin1(c.click));
        EXPECT_EQ(page.calls, c.calls);
    }
}

TEST(SearchRows, DrawingColumnAndOpenCommand)
{
    SearchInput in;
    in.pageTemplate = QStringLiteral("$DETTAGLIO");
    in.rowTemplate = QStringLiteral("<a href=\"$APRI\">$DISEGNO</a>|$CODICE;");
    in.assemblies = assemblyList({{"EXP 1", "A/1", "d", "r", "1"},
                                  {"E<2", "B%2", "d", "r", "1"},
                                  {"E$3", "C", "d", "r", "1"}});
    // In $APRI, each name is percent-encoded, so "%" becomes "%25" and "/" becomes "%2F". The
    // whole command is then escaped for the page, so its "/" become "&#47;". $DISEGNO is the
    // escaped drawing. The "$" in "E$3" takes the step-by-step path, which must give the same
    // text.
    const auto built = BuildSearchPage(in, {}, identity);
    ASSERT_TRUE(built);
    // Each name percent-encoded in the command, then the whole escaped for the page like every
    // value ("/" as "&#47;", which the browser reads back in the attribute); the one-by-one form
    // (a "$" in a value) gives the same.
    EXPECT_EQ(QString::fromUtf8(built->page),
              QStringLiteral("<a href=\"xproc:apri&#47;EXP%201&#47;A%2F1\">EXP 1</a>|A&#47;1;"
                             "<a href=\"xproc:apri&#47;E%3C2&#47;B%252\">E&lt;2</a>|B%2;"
                             "<a href=\"xproc:apri&#47;E%243&#47;C\">E$3</a>|C;"));
    // A template without the new placeholders is untouched by them.
    in.rowTemplate = QStringLiteral("<tr>$CODICE</tr>");
    // A "/" in a code is escaped as "&#47;" by the plain row template too.
    EXPECT_EQ(BuildSearchPage(in, {}, identity)->page, "<tr>A&#47;1</tr><tr>B%2</tr><tr>C</tr>");
}

TEST(OpenCommand, ParsesWhatTheRowsWrite)
{
    struct Case
    {
        const char *address;
        std::optional<OpenCommand> expected;
    };
    // The address must start with "xproc:apri/" in exact case, either on its own or after a "#" in
    // a file address. Each part is percent-decoded as UTF-8 and any "?" query is dropped. A
    // missing code gives an empty code, while an empty or blank drawing gives no command.
    const Case cases[] = {
        {"xproc:apri/D1/K-1", OpenCommand{"D1", "K-1"}},
        {"xproc:apri/D1", OpenCommand{"D1", ""}},
        {"xproc:apri/D1/", OpenCommand{"D1", ""}},
        {"xproc:apri/EXP%201/A%2F1", OpenCommand{"EXP 1", "A/1"}},
        {"file:///x/_ricerca.htm#xproc:apri/D%C3%A8/P", OpenCommand{"D\u00e8", "P"}},
        {"xproc:apri/D1/K-1?x=1", OpenCommand{"D1", "K-1"}},
        {"xproc:apri/", std::nullopt},
        {"xproc:apri/%20/K", std::nullopt},
        {"xproc:cerca", std::nullopt},
        {"XPROC:apri/D1/K", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ParseOpenCommand(QString::fromUtf8(c.address)), c.expected) << c.address;
    // Round trip: the address built for a drawing and code parses back to the same pair, including
    // a bare "%" code and an empty code.
    for (const auto &[d, p] : {std::pair{"EXP 1", "A/1"}, {"D\u00e8", "%"}, {"D", ""}})
        EXPECT_EQ(ParseOpenCommand(OpenCommandAddress(QString::fromUtf8(d), QString::fromUtf8(p))),
                  (OpenCommand{QString::fromUtf8(d), QString::fromUtf8(p)}));
}
