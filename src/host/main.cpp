// kestrix-page: the catalogue server's host page with the viewer on it.
//
//     kestrix-page [ADDRESS] [--drawing CODE [--part CODE]]   (default http://127.0.0.1:8642/)

#include "host/HostWindow.h"
#include "host/StartViewer.h"
#include "programs/HeapReuse.h"
#include "programs/XmlMemoryPool.h"

#include "control/pages/PageSchemes.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QUrl>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    kxprog::KeepFreedMemoryForReuse();
    kxprog::UseXmlMemoryPool();
    // The engine's sandbox cannot start as root; there it must be turned off, or nothing shows.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Without any display Qt aborts; say what to do instead.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fputs("kestrix-page: no display found. Run it in a desktop session, or under a "
                   "virtual display: xvfb-run -a kestrix-page ADDRESS\n",
                   stderr);
        return 1;
    }

    // Page commands reach the browser window only when their scheme is known before the
    // application exists.
    kxRegisterPageSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kestrix-page"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Shows a catalogue server's page with the spare-parts viewer on it."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("address"),
                                 QStringLiteral("The host page (default http://127.0.0.1:8642/)."));
    QCommandLineOption drawing(QStringLiteral("drawing"),
                               QStringLiteral("Opens this drawing once the viewer has started."),
                               QStringLiteral("CODE"));
    QCommandLineOption part(QStringLiteral("part"),
                            QStringLiteral("Shows every place of this part on that drawing."),
                            QStringLiteral("CODE"));
    parser.addOptions({drawing, part});
    parser.process(app);
    if (parser.isSet(part) && !parser.isSet(drawing)) {
        std::fputs("kestrix-page: --part needs --drawing\n", stderr);
        return 2;
    }

    const QStringList args = parser.positionalArguments();
    const QString given = args.isEmpty() ? QStringLiteral("http://127.0.0.1:8642/") : args.first();
    const QUrl address = QUrl::fromUserInput(given);
    if (!address.isValid() || address.scheme().isEmpty()) {
        std::fprintf(stderr, "kestrix-page: not an address: %s\n", qPrintable(given));
        return 2;
    }

    kxhost::HostWindow window(address, kxhost::controlHooks());
    if (parser.isSet(drawing)) window.openDrawing(parser.value(drawing), parser.value(part));
    window.show();
    return app.exec();
}
