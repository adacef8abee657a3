// Selecting a drawing of 4000 x 3000 pixels, offline, up to its first paint on the surface.
#include "TestSupport.h"
#include "control/core/HostPage.h"
#include "control/xRicambi.h"
#include "util/SettingsStore.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Answers only the ProgName property, compared case-insensitively, with "Bench", which is the same
// name as the folder and the Bench.ini written below; every other property name gets std::nullopt.
struct NamedHost : kx::Host
{
    std::optional<QVariant> hostProperty(const QString &name) override
    {
        if (name.compare(u"ProgName"_s, Qt::CaseInsensitive) == 0) return QVariant(u"Bench"_s);
        return std::nullopt;
    }
};

// A drawing as a catalogue holds it: line art on white, saved as JPEG.
void writeDrawing(const QString &path, int w, int h, int seed)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 4));
    p.setBrush(QColor(220, 220, 220));
    for (int i = 0; i < 40; ++i) {
        // The modulo by w - 300 and h - 300 keeps each ellipse's corner at least 300 px from the
        // right and bottom edges, and the seed shifts the layout so a.jpg and b.jpg differ: i = 1
        // and seed = 1 give x = 528 % 3700 = 528 and y = 282 % 2700 = 282.
        const int x = (i * 397 + seed * 131) % (w - 300), y = (i * 211 + seed * 71) % (h - 300);
        p.drawEllipse(QRect(x, y, 120 + (i % 5) * 40, 90 + (i % 3) * 50));
        p.drawLine(x + 60, y + 45, x + 300, y - 120);
    }
    img.save(path, "JPEG", 85);
}

void BM_SelectDrawingToFirstPaint(benchmark::State &state)
{
    kxtest::TempHome home;
    const QString folder = home.dataHome() + u"/Quarvel/Bench"_s;
    QDir().mkpath(folder);
    auto write = [&](const QString &name, const QByteArray &data) {
        QFile f(folder + u'/' + name);
        f.open(QIODevice::WriteOnly);
        f.write(data);
    };
    write(u"Bench.ini"_s, "[infogen]\nlingua=1\nDes.Lingua 1=Italiano\n");
    write(u"menu.xml"_s, "<DATI><R><CODICE>A</CODICE><CAT>C</CAT><DES>Cat</DES></R>"
                         "<R><CODICE>B</CODICE><CAT>C</CAT><DES>Cat</DES></R></DATI>");
    QByteArray memo;
    // Each of the 60 zones is a closed 80 x 60 rectangle of five points, where the last point
    // repeats the first, followed by the code P-(z % 20). For example, z = 1 gives
    // "5,31;57,111;57,111;117,31;117,31;57,P-1". The zones are joined by '|', and no separator
    // follows the last one (z = 59).
    for (int z = 0; z < 60; ++z) {
        const int x = (z * 31) % 1900, y = (z * 57) % 1900;
        memo += QByteArray::number(5) + ',' + QByteArray::number(x) + ';' + QByteArray::number(y) +
                ',' + QByteArray::number(x + 80) + ';' + QByteArray::number(y) + ',' +
                QByteArray::number(x + 80) + ';' + QByteArray::number(y + 60) + ',' +
                QByteArray::number(x) + ';' + QByteArray::number(y + 60) + ',' +
                QByteArray::number(x) + ';' + QByteArray::number(y) + ",P-" +
                QByteArray::number(z % 20) + (z < 59 ? "|" : "");
    }
    // Both drawings carry the same zone text, so A and B differ only in their picture.
    write(u"immagini.xml"_s, "<DATI><R><CODICE>A</CODICE><IMMAGINE>a.jpg</IMMAGINE><MEMO>" + memo +
                                 "</MEMO></R><R><CODICE>B</CODICE><IMMAGINE>b.jpg</IMMAGINE>"
                                 "<MEMO>" +
                                 memo + "</MEMO></R></DATI>");
    QByteArray articles = "<DATI>";
    // The codes P-0 to P-19 cover every code the zones use; each code appears in three of the 60
    // zones.
    for (int i = 0; i < 20; ++i)
        articles += "<R><COD>P-" + QByteArray::number(i) + "</COD><DES>Part</DES><PR>1,50</PR></R>";
    write(u"articoli.xml"_s, articles + "</DATI>");
    writeDrawing(folder + u"/a.jpg"_s, 4000, 3000, 1);
    writeDrawing(folder + u"/b.jpg"_s, 4000, 3000, 2);

    NamedHost host;
    // The host is declared before the viewer, so the viewer is destroyed first and never outlives
    // the host it points to.
    xRicambi viewer;
    viewer.setHost(&host);
    viewer.resize(1280, 800);
    viewer.show();
    viewer.readProperties(QVariantMap{{u"Offline"_s, true}, {u"Listino"_s, u"0"_s}});
    QApplication::processEvents();
    auto *tree = viewer.findChild<QTreeWidget *>(u"tvImmagini"_s);
    auto *surface = viewer.findChild<QWidget *>(u"Picture1"_s);
    // value(0) yields null when no tree item has that exact text, and the check below catches it.
    QTreeWidgetItem *nodes[2] = {
        tree->findItems(u"A"_s, Qt::MatchExactly | Qt::MatchRecursive).value(0),
        tree->findItems(u"B"_s, Qt::MatchExactly | Qt::MatchRecursive).value(0)};
    if (!nodes[0] || !nodes[1] || !surface) {
        state.SkipWithError("viewer did not start");
        return;
    }
    int i = 0;
    // The loop emits itemClicked directly instead of sending mouse events. repaint() paints
    // synchronously, so each timed step includes the first frame.
    for (auto _ : state) {
        // Alternate between two pictures so every selection decodes anew.
        emit tree->itemClicked(nodes[i++ % 2], 0);
        surface->repaint();
    }
    if (!surface->isVisible() || surface->width() < 100)
        state.SkipWithError("the drawing did not show");
}
// Reports only the aggregates of 3 repetitions of 20 selections each.
BENCHMARK(BM_SelectDrawingToFirstPaint)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    // Without a display server or a chosen platform, widgets are drawn offscreen so the benchmark
    // runs headless.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
