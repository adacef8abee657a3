// quarvel: the catalogue viewer without the server, and the setup mode that installs a
// catalogue from a setup folder.
#include "control/data/XmlMemoryPool.h"
#include "control/pages/PageSchemes.h"
#include "control/ui/UiServices.h"
#include "control/xRicambi.h"
#include "offline/CommandLine.h"
#include "offline/ConsoleDialogs.h"
#include "offline/SelfTest.h"
#include "offline/Setup.h"
#include "offline/frmMain.h"
#include "util/HeapReuse.h"
#include "util/MUtil.h"
#include "util/SettingsStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QStringList>

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

static void initQuarvelResources()
{
    Q_INIT_RESOURCE(quarvel);
}

static void setUpApplication()
{
    QCoreApplication::setApplicationName(u"quarvel"_s);
    initQuarvelResources();
    QApplication::setWindowIcon(QIcon(u":/quarvel/quarvel.svg"_s));
}

// Installs from `folder`; 1 when the catalogue could not be extracted.
static int runSetupMode(int argc, char **argv, const QString &folder, bool display)
{
    std::unique_ptr<QCoreApplication> app;
    if (display) {
        app = std::make_unique<QApplication>(argc, argv);
        setUpApplication();
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
        QCoreApplication::setApplicationName(u"quarvel"_s);
    }
    if (quarvel::SelfTestRequested()) quarvel::InstallSelfTestDialogs();
    quarvel::ConsoleDialogs dialogs(display ? &MUtil::ui() : nullptr);
    MUtil::setUiServices(&dialogs);

    const QString archive = quarvel::FindCatalogueArchive(folder);
    if (archive.isEmpty()) return 0;
    const quarvel::SetupResult r = quarvel::RunSetup(folder + archive);
    MUtil::setUiServices(nullptr);
    if (!r.extracted) return 1;
    if (r.entry > 0)
        quarvel::ReportOnStderr(u"installato / installed: "_s + MUtil::context().DataFolder);
    return 0;
}

int main(int argc, char **argv)
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    kx::KeepFreedMemoryForReuse();
    kx::UseXmlMemoryPool();
    // The search page's commands reach the browser window only when their scheme is known
    // before the application object exists.
    kxRegisterPageSchemes();

    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const quarvel::Invocation how = quarvel::ParseArguments(args);
    if (how.kind == quarvel::Invocation::Quit) {
        if (!args.isEmpty() && args.first().startsWith(u"--"_s))
            std::fputs("usage: quarvel [--drawing CODE [--part CODE]] | quarvel /SETUP /FOLDER\n",
                       stderr);
        return 0;
    }

    // Setup mode installs without a display (over ssh, on a text console): no window system is
    // needed then, and every message goes to standard error.
    const bool display = quarvel::DisplayAvailable();
    if (how.kind == quarvel::Invocation::Setup)
        return runSetupMode(argc, argv, how.folder, display);
    if (!display) {
        std::fputs("quarvel: nessuno schermo disponibile: avviarlo in una sessione grafica, o con "
                   "uno schermo virtuale (xvfb-run -a quarvel).\n"
                   "quarvel: no display found: start it in a desktop session, or under a virtual "
                   "display (xvfb-run -a quarvel).\n",
                   stderr);
        return 1;
    }

    QApplication app(argc, argv);
    setUpApplication();
    if (quarvel::SelfTestRequested()) quarvel::InstallSelfTestDialogs();

    quarvel::RecoverInterruptedSetup();
    const QString active =
        SettingsStore::GetSetting(SettingsStore::App, u"elenco"_s, u"attivo"_s, QString());
    if (active.isEmpty()) {
        MUtil::MsgBox(quarvel::NoCatalogueText(), MUtil::Mb::OKOnly + MUtil::Mb::Critical,
                      QString());
        return 0;
    }

    frmMain window(active);
    const qint64 treeMs = sinceStart.elapsed();
    // Without a window manager nobody maximizes the window: it gets the screen's free area.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        window.setGeometry(screen->availableGeometry());
    window.showMaximized();
    if (!how.drawing.isEmpty()) {
        // Once the window has its size, so the drawing is fitted to the view it is shown in.
        QCoreApplication::processEvents();
        if (!window.viewer()->ApriDisegno(how.drawing, how.part))
            std::fprintf(stderr, "quarvel: the catalogue has no drawing %s\n",
                         qPrintable(how.drawing));
    }
    if (quarvel::SelfTestRequested()) quarvel::ScheduleSelfTestReport(&window, sinceStart, treeMs);
    return app.exec();
}
