// Building "_ricerca.htm" from a list of 100 000 assembly parts: reading the templates and the
// list, scanning every row and writing the page (the browser's rendering is not included).
#include "control/pages/SearchPage.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// Measures how long building the search page takes: a temporary folder holding a page template, a
// row template and a parts list of kRows rows is written once, then each benchmark calls
// MakeSearchPage repeatedly with different search fields. Every benchmark reports the row count
// from its last call.
constexpr int kRows = 100000;

const char *const kPage =
    "<html>\n<head><title>Ricerca ricambi</title><link rel=\"stylesheet\" href=\"stile.css\">"
    "</head>\n<body>\n<h1>Disegno esploso</h1>\n<form action=\"xproc:cerca\">\n"
    "<label>Disegno esploso</label> <input id=\"txtIMG\" name=\"txtIMG\">\n"
    "<label>Articolo</label> <input id=\"txtArt\" name=\"txtArt\">\n"
    "<label>Descrizione</label> <input id=\"txtDes\" name=\"txtDes\">\n"
    "<input type=\"submit\" value=\"Cerca\">\n</form>\n<table>\n"
    "<tr><th>Articolo</th><th>Descrizione</th><th>Riferimento</th><th>Prezzo</th></tr>\n"
    "$DETTAGLIO\n</table>\n</body>\n</html>\n";
const char *const kRow = "<tr><td>$CODICE</td><td>$DESCRIZIONE</td><td>$RIFERIMENTO</td>"
                         "<td class=\"prezzo\">$PREZZO</td></tr>\n";

struct Catalogue
{
    // Owns the folder the three files go into, and keeps it for the life of the catalogue.
    QTemporaryDir dir;
    Catalogue()
    {
        auto write = [&](const char *name, const QByteArray &bytes) {
            QFile f(dir.path() + u'/' + QLatin1String(name));
            f.open(QIODevice::WriteOnly);
            f.write(bytes);
        };
        write("ricerca.htm", kPage);
        write("dettaglio.htm", kRow);
        static const char *const words[] = {
            "VITE TE", "DADO AUTOBLOCCANTE", "RONDELLA PIANA",     "MOLLA DI RITORNO",
            "PERNO",   "GUARNIZIONE",        "CUSCINETTO A SFERE", "STAFFA DI SUPPORTO"};
        QByteArray list = "<DATI>\n";
        // Reserves about 200 bytes per row so the list is not regrown while 100 000 rows are
        // appended.
        list.reserve(kRows * 200);
        for (int i = 0; i < kRows; ++i) {
            // Row i goes under drawing EXP-(i/40), so each drawing holds 40 rows with references 1
            // to 40. For example, i = 41 gives drawing EXP-1, code P-100041, "DADO AUTOBLOCCANTE
            // M9", reference 2 and price 41·37/100 = 15.17. Every 17th row also gets a non-ASCII
            // UTF-8 suffix on its description.
            list += "<R><ARTICOLO>EXP-" + QByteArray::number(i / 40) + "</ARTICOLO><COD>" +
                    QByteArray(1, char('A' + i % 26)) + '-' + QByteArray::number(100000 + i) +
                    "</COD><DESCRIZIONE>" + words[i % 8] + " M" + QByteArray::number(4 + i % 9) +
                    (i % 17 == 0 ? " CAFF\xc3\x88" : "") + "</DESCRIZIONE><RIFERIMENTO>" +
                    QByteArray::number(i % 40 + 1) + "</RIFERIMENTO><PREZZO>" +
                    QByteArray::number((i * 37 % 100000) / 100.0, 'f', 2) + "</PREZZO></R>\n";
        }
        list += "</DATI>\n";
        write("assiemi.xml", list);
    }
};

Catalogue &catalogue()
{
    // A function-local static, so the files are written on first use, in run() before its timed
    // loop.
    static Catalogue c;
    return c;
}

// Returns the second argument unchanged, so MakeSearchPage receives each default it passes in.
QString identity(const QString &, const QString &def)
{
    return def;
}

void run(benchmark::State &state, const char *img, const char *art, const char *des)
{
    const QString folder = catalogue().dir.path();
    int rows = 0;
    for (auto _ : state) {
        const auto o =
            kx::pages::MakeSearchPage(folder, QString::fromUtf8(img), QString::fromUtf8(art),
                                      QString::fromUtf8(des), identity, QLocale(QLocale::Italian));
        if (!o.written) state.SkipWithError("page not written");
        // Only the last iteration's count is kept; every iteration searches the same data.
        rows = o.rows;
    }
    state.counters["rows"] = rows;
}

void BM_SearchMatchAll(benchmark::State &state)
{
    run(state, "*", "", "");
}
void BM_SearchSelective(benchmark::State &state)
{
    run(state, "", "12", "vite");
}
void BM_SearchOneDrawing(benchmark::State &state)
{
    // The list names drawings EXP-0 to EXP-2499.
    run(state, "exp-1234", "", "");
}

} // namespace

// Real time is used because each iteration reads and writes files.
BENCHMARK(BM_SearchMatchAll)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchSelective)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchOneDrawing)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
