/*
 * Builds the server's HTML pages as strings, all sharing one stylesheet and header layout. The
 * host page embeds the viewer object and a form bar whose hidden fields a small script turns into
 * the query for the search and print pages. The search page reads the drawing, code, description,
 * language and list from the query. It loads the assemblies list named by `lst` and filters its
 * rows with case-blind wildcard patterns, showing at most 2000. The print page shows one picture
 * from the data folder. Catalogue text and query values pass through EscapeMarkup, and file names
 * pass through PercentEncode, before they enter the markup.
 */
#include "Pages.h"

#include "Catalogue.h"
#include "Text.h"

#include "util/CatalogueNames.h"
#include "util/Like.h"

#include <QString>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kxs {

namespace {

const char kStyle[] = R"css(
body{margin:0;font:14px/1.4 "DejaVu Sans",Arial,sans-serif;color:#1f2a36;background:#f0f8ff}
header{display:flex;align-items:center;gap:12px;padding:10px 18px;background:#24466b;color:#fff}
header h1{margin:0;font-size:19px;font-weight:600}
main{padding:14px 18px}
.viewer{display:block;background:#fff;border:1px solid #b8c7d6;border-radius:4px}
form.bar{display:flex;align-items:center;gap:10px;margin-top:10px}
button,input[type=submit]{font:inherit;padding:5px 14px;border:1px solid #24466b;border-radius:3px;
 background:#fff;color:#24466b;cursor:pointer}
button:hover,input[type=submit]:hover{background:#24466b;color:#fff}
input[type=text]{font:inherit;padding:4px 6px;border:1px solid #b8c7d6;border-radius:3px}
a{color:#24466b}
table{border-collapse:collapse;width:100%;background:#fff;margin-top:12px}
th,td{padding:5px 8px;border-bottom:1px solid #dde6ee;text-align:left}
th{background:#e4edf6;font-weight:600}
td.num{text-align:right;white-space:nowrap}
header .sub{opacity:.75}
.note{color:#5b6b7b}
p.note{margin-top:8px}
)css";

// A missing key gives an empty string, which callers treat as "not given".
std::string queryValue(const Query &q, const char *key)
{
    const auto it = q.find(key);
    return it == q.end() ? std::string() : it->second;
}

// Only one or two digits in 1..5 are accepted, else 1: "3" gives 3, "7" gives 1, "012" gives 1
// (too long), "x" gives 1.
int queryLanguage(const Query &q)
{
    const std::string l = trim(queryValue(q, "lng"));
    if (l.empty() || l.size() > 2 || l.find_first_not_of("0123456789") != std::string::npos)
        return 1;
    const int n = std::atoi(l.c_str());
    return n >= 1 && n <= 5 ? n : 1;
}

// extraStyle comes after kStyle, so its rules win over equally specific shared ones. Only the
// title is escaped.
std::string pageHead(const std::string &title, const char *extraStyle = "")
{
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" +
           MUtil::EscapeMarkup(title) + "</title><style>" + kStyle + extraStyle +
           "</style></head>\n<body>\n";
}

QString likeText(const std::string &utf8)
{
    // The explicit length keeps the whole string, including any NUL byte inside it.
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

bool likes(const MUtil::LikePattern &pattern, const std::string &text)
{
    // One conversion to text, upper-cased there (not on the bytes and then converted again).
    return pattern.matchesEverything() || pattern.matches(likeText(text).toUpper());
}

std::string formatPrice(const std::string &text)
{
    // Text that is not a number gives 0, and an infinite or NaN value prints as 0.00.
    const double v = std::strtod(trim(text).c_str(), nullptr);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", std::isfinite(v) ? v : 0.0);
    // Digit grouping of the integer part.
    std::string s = buf;
    const size_t dot = s.find('.');
    const size_t firstDigit = s[0] == '-' ? 1 : 0;
    // Works from the decimal point leftward so earlier positions don't shift. "1234567.50" has dot
    // 7: a comma goes in at 4, then at 1, giving "1,234,567.50". For "-1234.50" the loop stops
    // before the sign, giving "-1,234.50".
    for (long i = long(dot) - 3; i > long(firstDigit); i -= 3)
        s.insert(size_t(i), ",");
    return s;
}

} // namespace

std::string hostPage(Catalogue &cat, const std::string &base)
{
    const std::string title = cat.title();
    // Language 1 is used throughout, and each call supplies its own default text for when the
    // catalogue has none.
    const std::string search = cat.text(1, "btnCerca", "Cerca");
    const std::string print = cat.text(1, "Stampa", "Stampa");
    const std::string setupText = cat.text(1, "Installazione", "Installa il catalogo sul computer");
    const std::string lblText = cat.text(
        1, "Visualizzatore", "Per consultare il catalogo serve il visualizzatore dei ricambi.");

    std::string h = pageHead(title);
    h += "<header><h1>" + MUtil::EscapeMarkup(title) + "</h1><span class=\"sub\">" +
         MUtil::EscapeMarkup(cat.text(1, "Titolo Programma", "Ricambi")) + "</span></header>\n";
    h += "<main>\n";
    h += std::string("<object id=\"xRicambi1\" class=\"viewer\" classid=\"") + kViewerClassId +
         "\" data-progid=\"" + kViewerProgId + "\" width=\"1000\" height=\"680\">" +
         "<param name=\"Listino\" value=\"" + MUtil::EscapeMarkup(cat.listino()) + "\">" +
         "<param name=\"Offline\" value=\"false\"></object>\n";
    // The viewer looks for these elements among the form's direct children, by id.
    const std::string searchUrl = MUtil::EscapeMarkup(base) + "/ricerca.aspx";
    const std::string printUrl = MUtil::EscapeMarkup(base) + "/stampa.aspx";
    // onsubmit returns kxOpen's false, so the browser's own GET never fires; the action only
    // matters without script.
    h += "<form id=\"frm\" class=\"bar\" action=\"" + searchUrl +
         "\" method=\"get\" target=\"_blank\" onsubmit=\"return kxOpen('" + searchUrl + "')\">";
    // The hidden fields start with an empty drawing and language 1; kxOpen reads their current
    // values by id when a button is pressed.
    h += "<input type=\"hidden\" id=\"img\" name=\"img\" value=\"\">";
    h += "<input type=\"hidden\" id=\"lng\" name=\"lng\" value=\"1\">";
    h += "<input type=\"hidden\" id=\"lst\" name=\"lst\" value=\"" +
         MUtil::EscapeMarkup(cat.listino()) + "\">";
    h += "<button type=\"button\" id=\"ricerca\" onclick=\"kxOpen('" + searchUrl + "')\">" +
         MUtil::EscapeMarkup(search) + "</button>";
    h += "<button type=\"button\" id=\"stampa\" onclick=\"kxOpen('" + printUrl + "')\">" +
         MUtil::EscapeMarkup(print) + "</button>";
    // The file name is percent-encoded for the path; the encoded form needs no further escaping.
    h += "<a id=\"setup\" href=\"" + MUtil::EscapeMarkup(base) + "/dati/" +
         MUtil::PercentEncode(cat.setup()) + "\">" + MUtil::EscapeMarkup(setupText) + "</a>";
    h += "<span id=\"lbl\" class=\"note\">" + MUtil::EscapeMarkup(lblText) + "</span>";
    h += "</form>\n</main>\n";
    // kxOpen encodes each hidden field's value, joins them as img, lng and lst, opens the page in
    // a new window and returns false.
    h += R"js(<script>
function kxOpen(page) {
  var q = ['img', 'lng', 'lst'].map(function (id) {
    return id + '=' + encodeURIComponent(document.getElementById(id).value);
  }).join('&');
  window.open(page + '?' + q, '_blank');
  return false;
}
</script>
</body></html>
)js";
    return h;
}

namespace {

// The table rows of the assemblies' parts on drawing `img` (any when "") whose code matches `cod`
// and whose description or reference matches `des`: the first 2000 of them; `matched` counts all.
std::string matchingRows(const XmlList &list, const std::string &img, const MUtil::LikePattern &cod,
                         const MUtil::LikePattern &des, size_t &shown, size_t &matched)
{
    // Both sides are upper-cased so the drawing filter ignores case; an empty img applies no
    // drawing filter.
    const std::string imgU = MUtil::UpperUtf8(img);
    constexpr size_t kMaxRows = 2000;
    std::string rows;
    for (size_t i = 0; i < list.rowCount(); ++i) {
        const std::string drawing = list.field(i, "ARTICOLO");
        if (!imgU.empty() && MUtil::UpperUtf8(drawing) != imgU) continue;
        const std::string code = list.field(i, "COD");
        if (!likes(cod, code)) continue;
        const std::string text = list.field(i, "DESCRIZIONE");
        const std::string ref = list.field(i, "RIFERIMENTO");
        // A row is kept when either the description or the reference matches `des`.
        if (!likes(des, text) && !likes(des, ref)) continue;
        ++matched;
        // Matching keeps counting past the cap, so the footer can read "2000 / 3150".
        if (shown >= kMaxRows) continue;
        ++shown;
        // The page command that opens the drawing in the viewer, at this part.
        rows += "<tr><td><a href=\"" + std::string(MUtil::Names::OpenCommandMark.data()) +
                MUtil::EscapeMarkup(MUtil::PercentEncode(drawing)) + "/" +
                MUtil::EscapeMarkup(MUtil::PercentEncode(code)) + "\">" +
                MUtil::EscapeMarkup(drawing) + "</a></td><td>" + MUtil::EscapeMarkup(code) +
                "</td><td>" + MUtil::EscapeMarkup(text) + "</td><td>" + MUtil::EscapeMarkup(ref) +
                "</td><td class=\"num\">" + formatPrice(list.field(i, "PREZZO")) + "</td></tr>\n";
    }
    return rows;
}

} // namespace

std::string searchPage(Catalogue &cat, const Query &q, const std::string &base)
{
    const int lng = queryLanguage(q);
    std::string img = trim(queryValue(q, "img"));
    // "*" means all drawings, the same as an empty field.
    if (img == "*") img.clear();
    const std::string cod = trim(queryValue(q, "cod"));
    const std::string des = trim(queryValue(q, "des"));
    std::string lst = trim(queryValue(q, "lst"));
    if (lst.empty()) lst = cat.listino();

    const std::string tDrawing = cat.text(lng, "Disegno esploso", "Disegno esploso");
    const std::string tCode = cat.text(lng, "Articolo", "Articolo");
    const std::string tDes = cat.text(lng, "Descrizione", "Descrizione");
    const std::string tPrice = cat.text(lng, "Prezzo", "Prezzo");
    const std::string tSearch = cat.text(lng, "btnCerca", "Cerca");
    const std::string tRef = cat.text(lng, "Riferimento", "Riferimento");

    std::string h = pageHead(cat.title() + " - " + tSearch);
    h += "<header><h1>" + MUtil::EscapeMarkup(cat.title()) + " &#8211; " +
         MUtil::EscapeMarkup(tSearch) + "</h1></header>\n<main>\n";
    h += "<form class=\"bar\" action=\"" + MUtil::EscapeMarkup(base) +
         "/ricerca.aspx\" method=\"get\">";
    h += "<input type=\"hidden\" name=\"lng\" value=\"" + std::to_string(lng) + "\">";
    h += "<input type=\"hidden\" name=\"lst\" value=\"" + MUtil::EscapeMarkup(lst) + "\">";
    h += "<label>" + MUtil::EscapeMarkup(tDrawing) +
         " <input type=\"text\" id=\"txtIMG\" name=\"img\" value=\"" + MUtil::EscapeMarkup(img) +
         "\"></label>";
    h += "<label>" + MUtil::EscapeMarkup(tCode) +
         " <input type=\"text\" id=\"txtArt\" name=\"cod\" value=\"" + MUtil::EscapeMarkup(cod) +
         "\"></label>";
    h += "<label>" + MUtil::EscapeMarkup(tDes) +
         " <input type=\"text\" id=\"txtDes\" name=\"des\" value=\"" + MUtil::EscapeMarkup(des) +
         "\"></label>";
    h += "<input type=\"submit\" value=\"" + MUtil::EscapeMarkup(tSearch) + "\"></form>\n";

    std::shared_ptr<const XmlList> list;
    // The list name is built into a file name only when `lst` passes isSafeToken; otherwise list
    // stays null and the page ends with a dash.
    if (isSafeToken(lst))
        list = cat.list(lng, MUtil::Names::AssembliesFilePrefix.data() + lst + ".xml", true);
    if (!list) {
        h += "<p class=\"note\">&#8212;</p>\n</main></body></html>\n";
        return h;
    }

    // Codes and texts are compared in upper case on both sides, so a search finds them
    // without regard to case; the wildcards are the viewer's own.
    const auto codPattern =
        MUtil::LikePattern::compile(likeText("*" + MUtil::UpperUtf8(cod) + "*"));
    const auto desPattern =
        MUtil::LikePattern::compile(likeText("*" + MUtil::UpperUtf8(des) + "*"));
    // A pattern that fails to compile ends the page with an empty-brackets note instead of a
    // table.
    if (!codPattern || !desPattern) {
        h += "<p class=\"note\">[ ]</p>\n</main></body></html>\n";
        return h;
    }
    size_t shown = 0, matched = 0;
    const std::string rows = matchingRows(*list, img, *codPattern, *desPattern, shown, matched);
    h += "<table><thead><tr><th>" + MUtil::EscapeMarkup(tDrawing) + "</th><th>" +
         MUtil::EscapeMarkup(tCode) + "</th><th>" + MUtil::EscapeMarkup(tDes) + "</th><th>" +
         MUtil::EscapeMarkup(tRef) + "</th><th>" + MUtil::EscapeMarkup(tPrice) +
         "</th></tr></thead>\n<tbody>\n" + rows + "</tbody></table>\n";
    // The footer shows the rows shown against all rows that matched.
    h += "<p class=\"note\">" + std::to_string(shown) + " / " + std::to_string(matched) + "</p>\n";
    h += "</main></body></html>\n";
    return h;
}

std::string printPage(Catalogue &cat, const Query &q, const std::string &base)
{
    const int lng = queryLanguage(q);
    // Unlike the search page, "*" is kept as it is here; it is only a file name.
    const std::string img = trim(queryValue(q, "img"));
    const std::string tPrint = cat.text(lng, "Stampa", "Stampa");
    // In print the header and button bar are hidden, and the image height cap is lifted so the
    // picture fills the page.
    std::string h = pageHead(cat.title(), R"css(
.sheet{background:#fff;padding:12px;text-align:center}
.sheet img{max-width:100%;max-height:88vh}
@media print{header,form.bar{display:none}body,.sheet{background:#fff;padding:0}
 .sheet img{max-height:none}}
)css");
    h += "<header><h1>" + MUtil::EscapeMarkup(cat.title()) + "</h1></header>\n<main>\n";
    h += "<form class=\"bar\" onsubmit=\"window.print();return false\"><input type=\"submit\" "
         "value=\"" +
         MUtil::EscapeMarkup(tPrint) + "\"></form>\n";
    // Only a picture of the file folder is shown.
    if (cat.datiPath(img))
        h += "<div class=\"sheet\"><img src=\"" + MUtil::EscapeMarkup(base) + "/dati/" +
             MUtil::PercentEncode(img) + "\" alt=\"" + MUtil::EscapeMarkup(img) + "\"></div>\n";
    else
        h += "<p class=\"note\">" + MUtil::EscapeMarkup(img) + " &#8212;</p>\n";
    h += "</main></body></html>\n";
    return h;
}

} // namespace kxs
