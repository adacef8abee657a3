// quarvel: the catalogue viewer without the server, and the setup mode that installs a
// catalogue from a setup folder.
#include "control/pages/PageSchemes.h"
#include "control/ui/UiServices.h"
#include "control/xRicambi.h"
#include "offline/CommandLine.h"
#include "offline/SelfTest.h"
#include "offline/Setup.h"
#include "offline/frmMain.h"
#include "util/HeapReuse.h"
#include "util/SettingsStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <cstdio>

using namespace Qt::StringLiterals;

static void initQuarvelResources()
{
    Q_INIT_RESOURCE(quarvel);
}

int main(int argc, char **argv)
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    kx::KeepFreedMemoryForReuse();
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

    QApplication app(argc, argv);
    QApplication::setApplicationName(u"quarvel"_s);
    initQuarvelResources();
    QApplication::setWindowIcon(QIcon(u":/quarvel/quarvel.svg"_s));
    if (quarvel::SelfTestRequested()) quarvel::InstallSelfTestDialogs();

    if (how.kind == quarvel::Invocation::Setup) {
        const QString archive = quarvel::FindCatalogueArchive(how.folder);
        if (!archive.isEmpty()) quarvel::RunSetup(how.folder + archive);
        return 0;
    }

    const QString active =
        SettingsStore::GetSetting(SettingsStore::App, u"elenco"_s, u"attivo"_s, QString());
    if (active.isEmpty()) {
        MUtil::MsgBox(quarvel::NoCatalogueText(), MUtil::Mb::OKOnly + MUtil::Mb::Critical,
                      QString());
        return 0;
    }

    frmMain window(active);
    const qint64 treeMs = sinceStart.elapsed();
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
