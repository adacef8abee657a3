// quarvel: the catalogue viewer without the server, and the setup mode that installs a
// catalogue from a setup folder.
#include "control/KestrixVersion.h"
#include "control/pages/PageSchemes.h"
#include "control/ui/UiServices.h"
#include "control/xRicambi.h"
#include "offline/Catalogues.h"
#include "offline/CommandLine.h"
#include "offline/ConsoleDialogs.h"
#include "offline/SelfTest.h"
#include "offline/Setup.h"
#include "offline/frmMain.h"
#include "programs/HeapReuse.h"
#include "programs/XmlMemoryPool.h"
#include "util/CatalogueNames.h"
#include "util/MUtil.h"
#include "util/SettingsStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>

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

// Installs from `folder`; 1 when any step failed (each failure is reported on standard error).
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
    quarvel::ConsoleDialogs dialogs(display ? &kx::ui::ui() : nullptr);
    kx::ui::setUiServices(&dialogs);

    const quarvel::SetupResult r = quarvel::InstallFrom(folder);
    kx::ui::setUiServices(nullptr);
    if (r.extracted && r.entry > 0)
        quarvel::ReportOnStderr(u"installato / installed: "_s + MUtil::context().DataFolder);
    return r.complete() ? 0 : 1;
}

// The command lines answered on the console alone (help, version, a wrong line): their exit
// code; nullopt for a start of the viewer or of the setup mode.
static std::optional<int> answerOnConsole(const quarvel::Invocation &how)
{
    switch (how.kind) {
    case quarvel::Invocation::Help:
        std::fputs("quarvel: the spare-parts catalogue viewer on a downloaded catalogue.\n\n"
                   "  --catalogue NAME   open this installed catalogue (default: the active one)\n"
                   "  --drawing CODE     open this drawing\n"
                   "  --part CODE        outline this part on it\n"
                   "  /SETUP /FOLDER     install the catalogue of a setup folder\n\n",
                   stdout);
        std::fputs(quarvel::UsageText().toLocal8Bit().constData(), stdout);
        return 0;
    case quarvel::Invocation::Version:
        std::fputs("quarvel " KX_VERSION_TEXT "\n", stdout);
        return 0;
    case quarvel::Invocation::Quit:
        quarvel::ReportOnStderr(how.error);
        std::fputs(quarvel::UsageText().toLocal8Bit().constData(), stderr);
        return 2;
    case quarvel::Invocation::Normal:
    case quarvel::Invocation::Setup:
        break;
    }
    return std::nullopt;
}

int main(int argc, char **argv)
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    kxprog::KeepFreedMemoryForReuse();
    kxprog::UseXmlMemoryPool();
    // The search page's commands reach the browser window only when their scheme is known
    // before the application object exists.
    kxRegisterPageSchemes();

    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const quarvel::Invocation how = quarvel::ParseArguments(args);
    if (const auto code = answerOnConsole(how)) return *code;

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

    // The search and print windows' browser engine refuses to start its sandbox as root and ends
    // the whole program, leaving a black window: as root it runs without one, as kestrix-page does.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    setUpApplication();
    if (quarvel::SelfTestRequested()) quarvel::InstallSelfTestDialogs();

    quarvel::RecoverInterruptedSetup();
    // A launcher names its catalogue; a plain start opens the one used last.
    const QString active = !how.catalogue.isEmpty() ? how.catalogue : quarvel::LastUsedCatalogue();
    const auto fail = [](const QString &text) {
        quarvel::ReportOnStderr(text);
        kx::ui::MsgBox(text, kx::ui::Mb::OKOnly + kx::ui::Mb::Critical, QString());
        return 1;
    };
    if (active.isEmpty()) return fail(quarvel::NoCatalogueText());
    if (SettingsStore::GetSetting(SettingsStore::App, active, MUtil::Names::DataFolderKey,
                                  QString())
            .isEmpty())
        return fail(quarvel::NotInstalledText(active));

    frmMain window(active);
    const qint64 treeMs = sinceStart.elapsed();
    if (!window.showRemembered(how.drawing, how.part))
        std::fprintf(stderr, "quarvel: the catalogue has no drawing %s\n", qPrintable(how.drawing));
    if (quarvel::SelfTestRequested()) quarvel::ScheduleSelfTestReport(&window, sinceStart, treeMs);
    const int code = app.exec();
    // Also when the program is ended without closing the window (a session's end, a quit).
    window.rememberView();
    return code;
}
