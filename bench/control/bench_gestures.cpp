// Direct manipulation of the drawing, event to repainted frame: a wheel notch and a drag step on
// a 4000 x 3000 picture with 101 zones (one part outlined), and an SVG drawing of 5000 paths:
// selection to first paint and a wheel notch, and how long until either is rendered sharp.
#include "TestFiles.h"
#include "TestSupport.h"
#include "control/core/HostPage.h"
#include "control/view/DrawingSurface.h"
#include "control/xRicambi.h"
#include "programs/HeapReuse.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QTreeWidget>
#include <QWheelEvent>

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Gives "Bench" only for ProgName (case-insensitive), matching the folder and Bench.ini in
// Bench(); any other name gets std::nullopt.
struct NamedHost : kx::Host
{
    std::optional<QVariant> hostProperty(const QString &name) override
    {
        if (name.compare(u"ProgName"_s, Qt::CaseInsensitive) == 0) return QVariant(u"Bench"_s);
        return std::nullopt;
    }
};

void writePicture(const QString &path, int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 4));
    p.setBrush(QColor(220, 220, 220));
    for (int i = 0; i < 40; ++i) {
        // With no seed, there is one fixed layout: i = 1 puts an ellipse at 397, 211. The 300 px
        // margin keeps every ellipse inside the picture.
        const int x = (i * 397) % (w - 300), y = (i * 211) % (h - 300);
        p.drawEllipse(QRect(x, y, 120 + (i % 5) * 40, 90 + (i % 3) * 50));
        p.drawLine(x + 60, y + 45, x + 300, y - 120);
    }
    img.save(path, "JPEG", 85);
}

// Line art of `paths` closed paths, each a small part outline of eight segments.
void writeSvg(const QString &path, int paths, int seed)
{
    // Sets a 1600 x 1200 view box with a white background. The group sets stroke and fill once, so
    // each path carries only its d attribute.
    QByteArray s = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1600\" height=\"1200\" "
                   "viewBox=\"0 0 1600 1200\"><rect width=\"1600\" height=\"1200\" "
                   "fill=\"white\"/><g stroke=\"black\" stroke-width=\"1.5\" fill=\"#e6e6e6\">";
    for (int i = 0; i < paths; ++i) {
        // The offsets below stay under 40, so the moduli 1560 and 1160 keep every point inside the
        // view box. For example, i = 1 and seed = 1 start a path at 48, 60, and k = 1 adds 13, 29.
        const int x = (i * 37 + seed * 11) % 1560, y = (i * 53 + seed * 7) % 1160;
        s += "<path d=\"M" + QByteArray::number(x) + ' ' + QByteArray::number(y);
        for (int k = 1; k < 8; ++k)
            s += " L" + QByteArray::number(x + (k * 13) % 40) + ' ' +
                 QByteArray::number(y + (k * 29) % 40);
        s += "Z\"/>";
    }
    kxtest::writeFile(path, s + "</g></svg>");
}

// 101 rectangular zones over the drawing; the first five share the code P-0.
QByteArray memo101()
{
    // Zone z is the rectangle from (31z % 1900, 57z % 1900) to 80 right and 60 down. For example,
    // zone 1 spans 31..111 by 57..117, and zone 2 spans 62..142 by 114..174. The helpers below map
    // such a point to the surface as width * x / 2000 and height * y / 2000.
    QByteArray memo;
    for (int z = 0; z < 101; ++z) {
        const int x = (z * 31) % 1900, y = (z * 57) % 1900;
        auto pt = [](int a, int b) { return QByteArray::number(a) + ';' + QByteArray::number(b); };
        memo += "5," + pt(x, y) + ',' + pt(x + 80, y) + ',' + pt(x + 80, y + 60) + ',' +
                pt(x, y + 60) + ',' + pt(x, y) + ",P-" + QByteArray::number(z < 5 ? 0 : z) +
                (z < 100 ? "|" : "");
    }
    return memo;
}

// Holds one viewer shared by every benchmark, so each benchmark starts from the state the previous
// one left. Members are destroyed in reverse order: the viewer goes before the host it points to,
// and the temporary home goes last.
struct Bench
{
    kxtest::TempHome home;
    NamedHost host;
    std::unique_ptr<xRicambi> viewer;
    QTreeWidget *tree = nullptr;
    QWidget *surface = nullptr;

    Bench()
    {
        const QString folder = home.dataHome() + u"/Quarvel/Bench"_s;
        QDir().mkpath(folder);
        kxtest::writeFile(folder + u"/Bench.ini"_s, "[infogen]\nlingua=1\n");
        // The tree entries A, S1 and S2 match the three CODICE rows of immagini.xml, and open()
        // looks them up by that exact text.
        kxtest::writeFile(folder + u"/menu.xml"_s,
                          "<DATI><R><CODICE>A</CODICE><CAT>C</CAT><DES>Cat</DES></R>"
                          "<R><CODICE>S1</CODICE><CAT>C</CAT><DES>Cat</DES></R>"
                          "<R><CODICE>S2</CODICE><CAT>C</CAT><DES>Cat</DES></R></DATI>");
        const QByteArray memo = memo101();
        // All three drawings share the 101 zones, so a hover or zoom step works on the same zone
        // set whether the picture is JPEG or SVG.
        kxtest::writeFile(folder + u"/immagini.xml"_s,
                          "<DATI><R><CODICE>A</CODICE><IMMAGINE>a.jpg</IMMAGINE><MEMO>" + memo +
                              "</MEMO></R><R><CODICE>S1</CODICE><IMMAGINE>s1.svg</IMMAGINE><MEMO>" +
                              memo +
                              "</MEMO></R><R><CODICE>S2</CODICE><IMMAGINE>s2.svg</IMMAGINE><MEMO>" +
                              memo + "</MEMO></R></DATI>");
        // Only P-0 is listed, and it is shared by zones 0 to 4.
        kxtest::writeFile(folder + u"/articoli.xml"_s,
                          "<DATI><R><COD>P-0</COD><DES>Part</DES><PR>1,50</PR></R></DATI>");
        writePicture(folder + u"/a.jpg"_s, 4000, 3000);
        writeSvg(folder + u"/s1.svg"_s, 5000, 1);
        writeSvg(folder + u"/s2.svg"_s, 5000, 2);
        viewer = std::make_unique<xRicambi>();
        viewer->setHost(&host);
        viewer->resize(1280, 800);
        viewer->show();
        viewer->readProperties(QVariantMap{{u"Offline"_s, true}, {u"Listino"_s, u"0"_s}});
        QApplication::processEvents();
        // Both widgets are found by object name once, here, and every helper below reuses the
        // pointers.
        tree = viewer->findChild<QTreeWidget *>(u"tvImmagini"_s);
        surface = viewer->findChild<QWidget *>(u"Picture1"_s);
    }
    // Returns false when no item has the key. Otherwise it selects the item, paints synchronously,
    // and reports true only if the surface is visible and wider than 100 px.
    bool open(const QString &key)
    {
        auto items = tree->findItems(key, Qt::MatchExactly | Qt::MatchRecursive);
        if (items.isEmpty()) return false;
        emit tree->itemClicked(items.first(), 0);
        surface->repaint();
        return surface->isVisible() && surface->width() > 100;
    }
    // Takes the middle of the surface's parent and expresses it in surface coordinates. The point
    // therefore stays at the centre of what the parent shows, even when the surface is moved
    // inside it.
    QPoint centre() const
    {
        QWidget *view = surface->parentWidget();
        return surface->mapFrom(view, QPoint(view->width() / 2, view->height() / 2));
    }
    void wheel(int delta)
    {
        const QPoint at = centre();
        // Builds an event with angleDelta (0, delta) and no pixel delta; 120 is one wheel notch in
        // Qt's units. sendEvent delivers it at once, and repaint() adds the frame to the step.
        QWheelEvent e(QPointF(at), surface->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(surface, &e);
        surface->repaint();
    }
    // Points at the first zone, so one part is outlined while the view moves.
    void hoverFirstPart()
    {
        // The point (40, 30) on the 2000 scale is the centre of zone 0, which spans 0..80 by
        // 0..60.
        const QPointF at(surface->width() * 40.0 / 2000, surface->height() * 30.0 / 2000);
        QMouseEvent move(QEvent::MouseMove, at, surface->mapToGlobal(at), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(surface, &move);
    }
};

// Made on first use, destroyed by main() while the application still exists.
std::unique_ptr<Bench> gBench;

Bench &bench()
{
    // The fixture is built inside the first benchmark that runs, after main() has created the
    // QApplication that its widgets need.
    if (!gBench) gBench = std::make_unique<Bench>();
    return *gBench;
}

void BM_WheelZoomStep(benchmark::State &state)
{
    Bench &b = bench();
    if (!b.open(u"A"_s)) return state.SkipWithError("the drawing did not show");
    b.hoverFirstPart();
    b.wheel(120); // the first step after loading
    int i = 0;
    // Four notches in, then four out, bring the zoom back to its start every 8 iterations; 80
    // iterations make 10 full cycles.
    for (auto _ : state)
        b.wheel(i++ % 8 < 4 ? 120 : -120);
}
BENCHMARK(BM_WheelZoomStep)->Unit(benchmark::kMillisecond)->Iterations(80)->Repetitions(3);

void BM_DragStep(benchmark::State &state)
{
    Bench &b = bench();
    if (!b.open(u"A"_s)) return state.SkipWithError("the drawing did not show");
    b.hoverFirstPart();
    b.wheel(240);
    QPointF at = b.centre(), global = b.surface->mapToGlobal(at);
    // The button pressed here stays held through the timed loop and is released only after it.
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(b.surface, &press);
    int i = 0;
    for (auto _ : state) {
        // x moves +6 for ten steps and then -6 for ten, while y alternates -3 and +3. The pointer
        // is therefore back where it started every 20 iterations; 80 iterations make four cycles.
        global += QPointF(i % 20 < 10 ? 6 : -6, i % 2 ? 3 : -3);
        ++i;
        QMouseEvent move(QEvent::MouseMove, b.surface->mapFromGlobal(global), global, Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(b.surface, &move);
        b.surface->repaint();
    }
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(b.surface, &release);
}
BENCHMARK(BM_DragStep)->Unit(benchmark::kMillisecond)->Iterations(80)->Repetitions(3);

// The pointer moving over the drawing without a button: each step lands on another zone (or
// between zones), so the hover pass erases the outlines, draws the new ones and fills the rows.
void BM_HoverStep(benchmark::State &state)
{
    Bench &b = bench();
    if (!b.open(u"A"_s)) return state.SkipWithError("the drawing did not show");
    const auto unit = [&b](int x, int y) {
        return QPointF(b.surface->width() * x / 2000.0, b.surface->height() * y / 2000.0);
    };
    // Inside zones 0, 1 and 2 (see memo101), and a point between zones.
    const QPointF spots[] = {unit(40, 30), unit(71, 87), unit(102, 144), unit(1990, 1990)};
    int i = 0;
    for (auto _ : state) {
        const QPointF at = spots[i++ % 4];
        QMouseEvent move(QEvent::MouseMove, at, b.surface->mapToGlobal(at), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(b.surface, &move);
        b.surface->repaint();
    }
}
BENCHMARK(BM_HoverStep)->Unit(benchmark::kMicrosecond)->Iterations(400)->Repetitions(3);

void BM_SvgSelectToFirstPaint(benchmark::State &state)
{
    Bench &b = bench();
    int i = 0;
    // i = 0 opens S1, then S2 and S1 alternate, so each selection loads a different file from the
    // one shown. The first failure ends the benchmark.
    for (auto _ : state)
        if (!b.open(i++ % 2 ? u"S2"_s : u"S1"_s))
            return state.SkipWithError("the SVG drawing did not show");
}
BENCHMARK(BM_SvgSelectToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);

void BM_SvgZoomStep(benchmark::State &state)
{
    Bench &b = bench();
    if (!b.open(u"S1"_s)) return state.SkipWithError("the SVG drawing did not show");
    int i = 0;
    for (auto _ : state)
        b.wheel(i++ % 8 < 4 ? 120 : -120);
}
BENCHMARK(BM_SvgZoomStep)->Unit(benchmark::kMillisecond)->Iterations(40)->Repetitions(3);

// Until the part in sight is rendered sharp at the scale shown (by the background renderer),
// events running meanwhile. Not a target: the steps above show the drawing at once.
bool waitSharp(Bench &b)
{
    // The static_cast does not check the type, so this requires Picture1 to be a
    // kx::view::DrawingSurface.
    auto *surface = static_cast<kx::view::DrawingSurface *>(b.surface);
    // qWaitFor processes events while it polls isSettled(). It gives up after 20 000 ms and then
    // returns false.
    return QTest::qWaitFor([surface] { return surface->isSettled(); }, 20000);
}

void BM_SvgSelectToSharp(benchmark::State &state)
{
    Bench &b = bench();
    int i = 0;
    for (auto _ : state)
        if (!b.open(i++ % 2 ? u"S2"_s : u"S1"_s) || !waitSharp(b))
            return state.SkipWithError("the SVG drawing did not show sharp");
}
BENCHMARK(BM_SvgSelectToSharp)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);

void BM_SvgZoomStepToSharp(benchmark::State &state)
{
    Bench &b = bench();
    if (!b.open(u"S1"_s) || !waitSharp(b)) return state.SkipWithError("no sharp SVG drawing");
    int i = 0;
    for (auto _ : state) {
        b.wheel(i++ % 8 < 4 ? 120 : -120);
        // The wait is inside the timed loop, so each step counts until the new scale is settled,
        // not just until the first frame.
        if (!waitSharp(b)) return state.SkipWithError("the step did not turn sharp");
    }
}
BENCHMARK(BM_SvgZoomStepToSharp)->Unit(benchmark::kMillisecond)->Iterations(16)->Repetitions(3);

} // namespace

int main(int argc, char **argv)
{
    // Without a display server or a chosen platform, widgets are drawn offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the programs that host the viewer do.
    kxprog::KeepFreedMemoryForReuse();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Destroys the viewer and its fixture here, while app is still in scope.
    gBench.reset();
    return 0;
}
