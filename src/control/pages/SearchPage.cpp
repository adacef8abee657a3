#include "control/pages/SearchPage.h"

#include "control/core/HoverPass.h"
#include "control/data/XmlText.h"
#include "control/data/xmlRecordset.h"
#include "control/pages/OpenCommand.h"
#include "control/pages/PageCharset.h"
#include "util/AtomicFile.h"
#include "util/CatalogueNames.h"
#include "util/Like.h"
#include "util/MUtil.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUtf8StringView>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kx::pages {

using MUtil::LikePattern;

namespace {

const QString kArticolo = QStringLiteral("ARTICOLO");
const QString kCod = QStringLiteral("COD");
const QString kDescrizione = QStringLiteral("DESCRIZIONE");
const QString kRiferimento = QStringLiteral("RIFERIMENTO");
const QString kPrezzo = QStringLiteral("PREZZO");

// Row placeholders in the order they are replaced. "$DISEGNO" (the part's drawing) and "$APRI"
// (the page command that opens that drawing with the part outlined) come after the first four,
// so a template without them gives the same rows as before.
const std::array<QString, 6> kRowPlaceholders = {
    QStringLiteral("$CODICE"), QStringLiteral("$DESCRIZIONE"), QStringLiteral("$RIFERIMENTO"),
    QStringLiteral("$PREZZO"), QStringLiteral("$DISEGNO"),     QStringLiteral("$APRI")};
enum RowField {
    FieldCod = 0,
    FieldDes = 1,
    FieldRif = 2,
    FieldPrice = 3,
    FieldDrawing = 4,
    FieldOpen = 5
};

// The row template cut at the first occurrence of each placeholder, found in order as the
// one-by-one replacement finds them. The cut form gives the same text as that replacement
// whenever no inserted value holds a "$" and no "$" is left in the template's own text: a
// placeholder can then neither come out of a value nor straddle a value's edge. Other rows take
// the one-by-one replacement.
struct RowPlan
{
    struct Piece
    {
        int field = -1; // -1: text
        QString text;
        QByteArray utf8;
    };
    std::vector<Piece> pieces;
    bool cutFormExact = true;
    QString rowTemplate;

    explicit RowPlan(const QString &tpl) : rowTemplate(tpl)
    {
        pieces.push_back({-1, tpl, {}});
        for (int k = 0; k < int(kRowPlaceholders.size()); ++k) {
            for (size_t i = 0; i < pieces.size(); ++i) {
                if (pieces[i].field >= 0) continue;
                const qsizetype at = pieces[i].text.indexOf(kRowPlaceholders[size_t(k)]);
                if (at < 0) continue;
                const QString text = pieces[i].text;
                const qsizetype after = at + kRowPlaceholders[size_t(k)].size();
                pieces[i].text = text.left(at);
                pieces.insert(pieces.begin() + qsizetype(i) + 1,
                              {{k, {}, {}}, {-1, text.mid(after), {}}});
                break;
            }
        }
        for (Piece &p : pieces) {
            if (p.field >= 0) continue;
            if (p.text.contains(u'$')) cutFormExact = false;
            p.utf8 = p.text.toUtf8();
        }
    }
};

void replaceFirst(QString &s, const QString &what, const QString &with)
{
    const qsizetype at = s.indexOf(what);
    if (at >= 0) s.replace(at, what.size(), with);
}

} // namespace

SearchQuery PrepareQuery(const QString &immagine, const QString &articolo,
                         const QString &descrizione)
{
    SearchQuery q;
    q.Immagine = immagine == u"*" ? QString() : immagine.toUpper();
    q.Articolo = articolo.toUpper();
    q.Descrizione = descrizione.toUpper();
    return q;
}

QString ReplaceLabels(QString page, const TranslateFn &translate)
{
    auto tr = [&](const QString &key, const QString &def) {
        return MUtil::EscapeHtml(translate ? translate(key, def) : def);
    };
    const QString drawing = QStringLiteral("Disegno esploso");
    const qsizetype at = page.indexOf(drawing);
    if (at >= 0) page.replace(at, drawing.size(), tr(drawing, drawing));
    const std::array<std::pair<QString, QString>, 4> labels = {{
        {QStringLiteral("Articolo"), QStringLiteral("Articolo")},
        {QStringLiteral("Descrizione"), QStringLiteral("Descrizione")},
        {QStringLiteral("Prezzo"), QStringLiteral("Prezzo")},
        {QStringLiteral("btnCerca"), QStringLiteral("Cerca")},
    }};
    for (const auto &[key, label] : labels)
        page.replace(label, tr(key, label), Qt::CaseInsensitive);
    // The result list's drawing column: a word of its own in exact case, so neither "disegni" nor
    // a "Disegno esploso" left in the page changes.
    static const QRegularExpression heading(
        QStringLiteral("(?<![\\p{L}\\p{N}_])Disegno(?![\\p{L}\\p{N}_]| esploso)"));
    if (heading.match(page).hasMatch()) {
        const QString column = QStringLiteral("Disegno");
        page.replace(heading, tr(column, column));
    }
    return page;
}

void AppendEscapedHtml(QByteArray &out, QStringView text)
{
    // Gathered in a small buffer and appended in pieces: one append per character would cost
    // more than the escaping itself on a page of 100 000 rows.
    char buf[512];
    int used = 0;
    auto put = [&](const char *s, int n) {
        if (used + n > int(sizeof buf)) {
            out.append(buf, used);
            used = 0;
        }
        std::memcpy(buf + used, s, size_t(n));
        used += n;
    };
    auto reference = [&](uint32_t code) {
        char r[16] = {'&', '#'};
        char *end = std::to_chars(r + 2, r + sizeof r - 1, code).ptr;
        *end++ = ';';
        put(r, int(end - r));
    };
    MUtil::EscapeHtmlWalk(
        text, [&](char c) { put(&c, 1); }, put, reference);
    out.append(buf, used);
}

namespace {

// Whole cents of a price text: its leading number rounded once to two decimals, halves to the
// even digit. The tie is decided on the number's shortest decimal form (what the catalogue wrote,
// "2.675" being a half), never by way of four decimals first, which would round twice (0.01499
// to 0.0150 to 0.02). nullopt when the cents do not fit the currency type.
std::optional<int64_t> centsOf(QStringView text)
{
    const double v = MUtil::LeadingNumber(text);
    if (!std::isfinite(v) || std::fabs(v) >= 922337203685477.0) return std::nullopt;
    char buf[512]; // fixed notation of the smallest doubles needs some 330 digits
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (ec != std::errc()) return std::nullopt;
    const char *p = buf;
    const bool negative = *p == '-';
    if (negative) ++p;
    int64_t cents = 0;
    for (; p < end && *p != '.'; ++p)
        cents = cents * 10 + (*p - '0');
    if (p < end) ++p; // the decimal point
    for (int k = 0; k < 2; ++k)
        cents = cents * 10 + (p < end ? *p++ - '0' : 0);
    const int next = p < end ? *p++ - '0' : 0;
    bool beyondHalf = false;
    for (; p < end; ++p)
        beyondHalf = beyondHalf || *p != '0';
    if (next > 5 || (next == 5 && (beyondHalf || (cents & 1)))) ++cents;
    return negative ? -cents : cents;
}

template <typename Out, typename Sep>
void writePrice(Out &out, int64_t cents, const Sep &group, const Sep &decimal, const Sep &minus)
{
    const uint64_t a = cents < 0 ? uint64_t(-(cents + 1)) + 1 : uint64_t(cents);
    const uint64_t whole = a / 100;
    const unsigned frac = unsigned(a % 100);
    char digits[24];
    const int nd = int(std::to_chars(digits, digits + sizeof digits, whole).ptr - digits);
    if (cents < 0) out.append(minus);
    for (int i = 0; i < nd; ++i) {
        out.append(QLatin1Char(digits[i]));
        const int left = nd - 1 - i; // digits still to come
        if (left > 0 && left % 3 == 0) out.append(group);
    }
    out.append(decimal);
    out.append(QLatin1Char(char('0' + frac / 10)));
    out.append(QLatin1Char(char('0' + frac % 10)));
}

// QByteArray::append takes a char, not a QLatin1Char.
struct ByteSink
{
    QByteArray &b;
    void append(const QByteArray &s) { b.append(s); }
    void append(QLatin1Char c) { b.append(c.toLatin1()); }
};

} // namespace

PriceFormat::PriceFormat(const QLocale &locale)
    : mLocale(locale), mGroup(locale.groupSeparator()), mDecimal(locale.decimalPoint()),
      mMinus(locale.negativeSign()), mGroupUtf8(mGroup.toUtf8()), mDecimalUtf8(mDecimal.toUtf8()),
      mMinusUtf8(mMinus.toUtf8())
{
    // The quick writer knows groups of three and Latin digits; a locale that writes numbers
    // otherwise gets the viewer's own formatting for every row.
    for (const int64_t t : {int64_t(1234567890123456), int64_t(-12345), int64_t(500)}) {
        QString quick;
        const auto cents = centsOf(QString::number(double(t) / 10000.0, 'f', 4));
        if (cents) writePrice(quick, *cents, mGroup, mDecimal, mMinus);
        if (!cents || quick != kx::FormatPrice(MUtil::Currency{t}, mLocale)) mQuick = false;
    }
}

QString PriceFormat::format(QStringView priceText) const
{
    const auto cents = centsOf(priceText);
    if (!cents) { // beyond the currency range: the locale's own rendering
        const double v = MUtil::LeadingNumber(priceText);
        // No number at all ("1e400" overflows): no price rather than "inf".
        return std::isfinite(v) ? mLocale.toString(v, 'f', 2) : QString();
    }
    if (!mQuick) return kx::FormatPrice(MUtil::Currency{*cents * 100}, mLocale);
    QString out;
    writePrice(out, *cents, mGroup, mDecimal, mMinus);
    return out;
}

void PriceFormat::append(QByteArray &out, QStringView priceText) const
{
    const auto cents = centsOf(priceText);
    if (!cents || !mQuick) {
        out.append(format(priceText).toUtf8());
        return;
    }
    ByteSink sink{out};
    writePrice(sink, *cents, mGroupUtf8, mDecimalUtf8, mMinusUtf8);
}

namespace {
// One matching row's fields, as read from the list.
struct RowFields
{
    const QString &cod, &des, &rif, &price, &drawing;
};

// Appends one row: straight from the cut template when no field could be taken for a
// placeholder, else by replacing the placeholders one after another in the row template.
void AppendRow(QByteArray &out, const RowPlan &plan, const PriceFormat &price, const RowFields &f)
{
    if (plan.cutFormExact && !f.cod.contains(u'$') && !f.des.contains(u'$') &&
        !f.rif.contains(u'$') && !f.drawing.contains(u'$')) {
        for (const RowPlan::Piece &piece : plan.pieces) {
            switch (piece.field) {
            case FieldCod:
                AppendEscapedHtml(out, f.cod);
                break;
            case FieldDes:
                AppendEscapedHtml(out, f.des);
                break;
            case FieldRif:
                AppendEscapedHtml(out, f.rif);
                break;
            case FieldPrice:
                price.append(out, f.price);
                break;
            case FieldDrawing:
                AppendEscapedHtml(out, f.drawing);
                break;
            case FieldOpen:
                AppendEscapedHtml(out, OpenCommandAddress(f.drawing, f.cod));
                break;
            default:
                out.append(piece.utf8);
                break;
            }
        }
        return;
    }
    QString row = plan.rowTemplate;
    replaceFirst(row, kRowPlaceholders[FieldCod], MUtil::EscapeHtml(f.cod));
    replaceFirst(row, kRowPlaceholders[FieldDes], MUtil::EscapeHtml(f.des));
    replaceFirst(row, kRowPlaceholders[FieldRif], MUtil::EscapeHtml(f.rif));
    replaceFirst(row, kRowPlaceholders[FieldPrice], price.format(f.price));
    replaceFirst(row, kRowPlaceholders[FieldDrawing], MUtil::EscapeHtml(f.drawing));
    replaceFirst(row, kRowPlaceholders[FieldOpen],
                 MUtil::EscapeHtml(OpenCommandAddress(f.drawing, f.cod)));
    out.append(row.toUtf8());
}
} // namespace

std::optional<SearchResult> BuildSearchPage(const SearchInput &input, const SearchQuery &query,
                                            const TranslateFn &translate, const QLocale &locale)
{
    const auto codPattern = LikePattern::compile(u'*' + query.Articolo + u'*');
    const auto desPattern = LikePattern::compile(u'*' + query.Descrizione + u'*');
    if (!codPattern || !desPattern) return std::nullopt;

    const QString page = ReplaceLabels(input.pageTemplate, translate);
    const QString slot = QStringLiteral("$DETTAGLIO");
    const qsizetype slotAt = page.indexOf(slot);

    const RowPlan plan(input.rowTemplate);
    const PriceFormat price(locale);

    xmlRecordset rs;
    rs.CaricaUtf8(input.assemblies);
    const int n = rs.nrRighe();

    SearchResult result;
    QByteArray &out = result.page;
    const QByteArray head = (slotAt >= 0 ? page.left(slotAt) : page).toUtf8();
    const QByteArray tail = slotAt >= 0 ? page.mid(slotAt + slot.size()).toUtf8() : QByteArray();
    // Room for every row when all match; untouched room costs nothing.
    const qsizetype rowGuess = plan.rowTemplate.size() + 96;
    out.reserve(head.size() + tail.size() + qMin<qsizetype>(qsizetype(n) * rowGuess, 1 << 28));
    out.append(head);

    const bool drawingTest = !query.Immagine.isEmpty();
    const bool codTest = !codPattern->matchesEverything();
    const bool desTest = !desPattern->matchesEverything();
    const bool wantDrawing = drawingTest ||
                             plan.rowTemplate.contains(kRowPlaceholders[FieldDrawing]) ||
                             plan.rowTemplate.contains(kRowPlaceholders[FieldOpen]);
    QString cod, des, rif, pr, drawing;
    for (int i = 0; i < n; ++i) {
        rs.riga = i;
        if (wantDrawing) drawing = rs.GetCampo(kArticolo);
        if (drawingTest && drawing != query.Immagine) continue;
        cod = rs.GetCampo(kCod);
        if (codTest && !codPattern->matches(cod)) continue;
        des = rs.GetCampo(kDescrizione);
        rif = rs.GetCampo(kRiferimento);
        if (desTest && !desPattern->matches(des) && !desPattern->matches(rif)) continue;
        pr = rs.GetCampo(kPrezzo);
        ++result.rows;

        AppendRow(out, plan, price, {cod, des, rif, pr, drawing});
    }
    if (slotAt < 0) out.truncate(head.size()); // no place for the rows: the page as it is
    out.append(tail);
    return result;
}

QByteArray ReadListUtf8(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return kx::xml::ToUtf8(f.readAll(), MUtil::DecodeAnsi);
}

SearchOutcome MakeSearchPage(const QString &dataFolder, const QString &immagine,
                             const QString &articolo, const QString &descrizione,
                             const TranslateFn &translate, const QLocale &locale)
{
    SearchOutcome o;
    o.query = PrepareQuery(immagine, articolo, descrizione);
    o.path = dataFolder + u'/' + QLatin1String(SearchPageFile);
    SearchInput in;
    const QByteArray page = ReadPageBytes(dataFolder + u'/' + MUtil::Names::SearchTemplateFile);
    // The page is written in UTF-8 and says so, whatever charset the template declared.
    in.pageTemplate = DeclareUtf8(DecodePageTemplate(page));
    in.rowTemplate =
        DecodePageTemplate(ReadPageBytes(dataFolder + u'/' + MUtil::Names::SearchRowTemplateFile),
                           DeclaredCharset(page));
    in.assemblies = ReadListUtf8(dataFolder + u'/' + MUtil::Names::AssembliesFile);
    auto built = BuildSearchPage(in, o.query, translate, locale);
    if (!built) return o;
    o.built = true;
    o.rows = built->rows;
    // The page is made again at every search, so it is not forced to disk first (that flush
    // alone costs more than building the page).
    o.written = MUtil::WriteFileAtomically(o.path, built->page, MUtil::AtomicFile::Plain,
                                           MUtil::AtomicFile::NoFlush);
    return o;
}

} // namespace kx::pages
