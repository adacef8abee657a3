// Time from opening the host page to the viewer's filled drawing list, online through the
// catalogue server on 127.0.0.1. The first window of the process also starts the browser engine.
//
//     <build>/bin/bench_host_start [--benchmark_repetitions=N]

#include "TestSupport.h"
#include "control/ui/UiServices.h"
#include "control/xRicambi.h"
#include "host/HostWindow.h"
#include "host/StartViewer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

struct QuietUi : kx::ui::UiServices
{
    int messageBox(QWidget *, const QString &, int, const QString &) override
    {
        return kx::ui::Mb::AnswerOK;
    }
    QString browseForFolder(const QString &, QWidget *, const QString &) override { return {}; }
};

kxtest::SampleCatalogue *gCatalogue = nullptr;
kxtest::ServerProcess *gServer = nullptr;
QString gCatalogueName;

// Opens a host window and returns the seconds until its viewer has started with a filled list;
// negative on failure.
double openOnce()
{
    QElapsedTimer t;
    t.start();
    kxhost::HostWindow window(QUrl(gServer->baseUrl() + QStringLiteral("/")),
                              kxhost::controlHooks());
    window.show();
    bool started = false, failed = false;
    QObject::connect(&window, &kxhost::HostWindow::viewerStarted, [&] { started = true; });
    QObject::connect(&window, &kxhost::HostWindow::pageFailed, [&] { failed = true; });
    while (!started && !failed && t.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double seconds = t.nsecsElapsed() / 1e9;
    auto *tree =
        window.viewer() ? window.viewer()->findChild<QTreeWidget *>("tvImmagini") : nullptr;
    if (!started || !tree || tree->topLevelItemCount() == 0) return -1;
    return seconds;
}

void run(benchmark::State &state, bool freshHome)
{
    std::unique_ptr<kxtest::TempHome> home;
    for (auto _ : state) {
        if (freshHome || !home) home = std::make_unique<kxtest::TempHome>();
        const double s = openOnce();
        if (s < 0) {
            state.SkipWithError("the viewer did not start with a filled drawing list");
            break;
        }
        state.SetIterationTime(s);
    }
    state.SetLabel(gCatalogueName.toStdString());
}

// First start on this computer: the catalogue INI file is fetched twice.
void BM_HostFirstStart(benchmark::State &state)
{
    run(state, true);
}
// Later starts: the local INI file is read, then refreshed once.
void BM_HostLaterStart(benchmark::State &state)
{
    run(state, false);
}

} // namespace

BENCHMARK(BM_HostFirstStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_HostLaterStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QuietUi ui;
    kx::ui::setUiServices(&ui);

    kxtest::SampleCatalogue catalogue;
    if (catalogue.fromDemo())
        gCatalogueName = QStringLiteral("demo catalogue");
    else if (catalogue.generate())
        gCatalogueName = QStringLiteral("kestrix-sample default catalogue");
    else {
        std::fputs("bench_host_start: no demo catalogue and no generator\n", stderr);
        return 1;
    }
    kxtest::ServerProcess server(catalogue.path());
    if (!server.isRunning()) {
        std::fprintf(stderr, "bench_host_start: server did not start: %s\n",
                     qPrintable(server.errorOutput()));
        return 1;
    }
    gCatalogue = &catalogue;
    gServer = &server;

    // The engine's own start-up, once per process, measured on its own.
    {
        kxtest::TempHome home;
        const double cold = openOnce();
        std::printf("first window of the process (engine start included): %.0f ms\n", cold * 1000);
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kx::ui::setUiServices(nullptr);
    return 0;
}
