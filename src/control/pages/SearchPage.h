// The offline search page: "ricerca.htm" with its labels translated and one copy of
// "dettaglio.htm" per assembly part that matches the three search texts, written to
// "_ricerca.htm" in the data folder. Pure text work, no widget.
#pragma once

#include <QByteArray>
#include <QLocale>
#include <QString>

#include <functional>
#include <optional>

namespace kx::pages {

inline constexpr auto SearchPageFile = "_ricerca.htm";

// Text of `key` in the current language, `def` when there is none (Mtrad::Translate).
using TranslateFn = std::function<QString(const QString &key, const QString &def)>;

// The three search texts as the page uses them: "*" for the drawing means every drawing (""),
// and all three are upper-cased.
struct SearchQuery
{
    QString Immagine;
    QString Articolo;
    QString Descrizione;
};
SearchQuery PrepareQuery(const QString &immagine, const QString &articolo,
                         const QString &descrizione);

// The template's labels replaced by their translations, in the fixed order: the first
// "Disegno esploso" (exact case), then every "Articolo", "Descrizione", "Prezzo" and "Cerca"
// (key "btnCerca") in any letter case, also inside longer words, then the drawing column's
// heading: every "Disegno" that is a word of its own in exact case and not the start of
// "Disegno esploso". Translations are escaped.
QString ReplaceLabels(QString page, const TranslateFn &translate);

// Appends EscapeHtml(text) to `out`; the result is plain ASCII, so it is the same in every
// code page.
void AppendEscapedHtml(QByteArray &out, QStringView text);

// The price column: the leading number of a text, rounded half-even to two decimals, written
// "#,##0.00" with the separators of `locale`.
class PriceFormat
{
public:
    explicit PriceFormat(const QLocale &locale);
    QString format(QStringView priceText) const;
    // Same text, appended in UTF-8.
    void append(QByteArray &out, QStringView priceText) const;

private:
    QLocale mLocale;
    QString mGroup, mDecimal, mMinus;
    QByteArray mGroupUtf8, mDecimalUtf8, mMinusUtf8;
    bool mQuick = true; // the quick writer gives the same text as kx::FormatPrice
};

struct SearchInput
{
    QString pageTemplate;  // "ricerca.htm", its charset already declared as UTF-8
    QString rowTemplate;   // "dettaglio.htm"
    QByteArray assemblies; // "assiemi.xml" as UTF-8
};

struct SearchResult
{
    QByteArray page; // in UTF-8 (and declared so), ready to be written
    int rows = 0;    // matching rows
};

// Builds the page for an already prepared query. nullopt when a search text is not a valid
// pattern (a "[" without its "]"): the search stops and nothing is written.
std::optional<SearchResult> BuildSearchPage(const SearchInput &input, const SearchQuery &query,
                                            const TranslateFn &translate,
                                            const QLocale &locale = QLocale());

// Reads a list file for the record set as UTF-8: the file's own bytes when they already are
// (no second conversion for large lists), else decoded by its byte-order mark or declaration,
// else in the ANSI code page (a list made on Windows).
QByteArray ReadListUtf8(const QString &path);

struct SearchOutcome
{
    bool built = false;   // false: invalid pattern, nothing written
    bool written = false; // "_ricerca.htm" replaced
    int rows = 0;
    QString path;      // dataFolder + "/_ricerca.htm"
    SearchQuery query; // the texts to put back into the page's fields
};

// Reads the templates and the assembly list from `dataFolder`, builds the page and writes it.
SearchOutcome MakeSearchPage(const QString &dataFolder, const QString &immagine,
                             const QString &articolo, const QString &descrizione,
                             const TranslateFn &translate, const QLocale &locale = QLocale());

} // namespace kx::pages
