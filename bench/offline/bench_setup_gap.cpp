// Crea Setup of a big data folder made of incompressible files: how long it takes and the
// window's longest gap between two turns of its event loop meanwhile (a timer asks every 5 ms),
// and how many gaps passed 50 and 100 ms, then the same packing stopped with Cancel after two
// seconds: the time from Cancel to the window being free again.
//
//   bench_setup_gap [--mb MEGABYTES]   (default 60; files of 10 MB)
#include "AnswerServer.h"
#include "TestSupport.h"
#include "control/ui/UiServices.h"
#include "control/xRicambi.h"
#include "util/AtomicFile.h"
#include "util/MUtil.h"

#include "ViewerFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

class Answers : public kx::ui::UiServices
{
public:
    QStringList messages;
    QString folder;
    int messageBox(QWidget *, const QString &text, int style, const QString &) override
    {
        if ((style & 7) != kx::ui::Mb::YesNo) messages << text;
        return (style & 7) == kx::ui::Mb::YesNo ? kx::ui::Mb::AnswerYes : kx::ui::Mb::AnswerOK;
    }
    QString browseForFolder(const QString &, QWidget *, const QString &) override { return folder; }
};

QByteArray corpus(const QString &rel)
{
    return kxtest::readFile(kxtest::sourceDir() + u"/tests/corpus/windows/"_s + rel);
}

// Runs `click` while a 5 ms timer looks at the event loop; `cancelAfterMs` >= 0 presses Cancel
// then. Prints the run's time, the longest gap and the time from Cancel to the end.
void measure(xRicambi *v, const char *what, int cancelAfterMs)
{
    QElapsedTimer run, sinceTick, sinceCancel;
    qint64 longest = 0;
    int over50 = 0, over100 = 0, ticks = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (sinceTick.isValid()) {
            const qint64 gap = sinceTick.elapsed();
            longest = std::max(longest, gap);
            over50 += gap > 50;
            over100 += gap > 100;
            ++ticks;
        }
        sinceTick.start();
        if (cancelAfterMs >= 0 && !sinceCancel.isValid() && run.elapsed() >= cancelAfterMs) {
            sinceCancel.start();
            QTest::mouseClick(v->findChild<QToolButton *>(u"cmdAnnulla"_s), Qt::LeftButton);
        }
    });
    tick.start(5);
    run.start();
    v->findChild<QToolButton *>(u"cmdSetup"_s)->click();
    const qint64 total = run.elapsed();
    tick.stop();
    std::printf("%-18s %8.2f s   longest gap %4lld ms, gaps over 50 / 100 ms: %d / %d of %d", what,
                double(total) / 1000.0, (long long)longest, over50, over100, ticks);
    if (sinceCancel.isValid())
        std::printf("   Cancel to free %4lld ms", (long long)sinceCancel.elapsed());
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    kxtest::TempHome home;
    QApplication app(argc, argv);
    int mb = 60;
    const QStringList args = QApplication::arguments();
    for (int i = 1; i + 1 < args.size(); ++i)
        if (args[i] == u"--mb"_s) mb = std::max(10, args[i + 1].toInt());

    kxtest::AnswerServer server;
    for (const char *cmd : {"ARTICOLI", "IMMAGINI", "ASSIEMI", "ELENCOIMMAGINI"})
        server.setAnswer(
            QString::fromLatin1(cmd),
            corpus(u"answers/"_s + QString::fromLatin1(cmd).toLower() + u"-windows-1252.xml"_s));
    server.addFolder(kxtest::sourceDir() + u"/tests/corpus/windows/templates/meta-http-equiv"_s);
    for (const char *name : {"rg1.png", "rg2.png", "null.jpg", "logo.bmp", "vorn.ico", "helpit.pdf",
                             "stile.css", "SetupQuarvel.exe"})
        server.setFile(QString::fromLatin1(name), "x");

    Answers answers;
    kx::ui::setUiServices(&answers);
    kxtest::TestPage page(u"SetupGap"_s, server.baseUrl() + u"/index.htm"_s);
    xRicambi v;
    v.setHostPage(&page);
    v.show();
    v.resize(1100, 760);
    v.readProperties(QVariantMap{{u"Listino"_s, u"0"_s}, {u"Offline"_s, u"false"_s}});
    v.findChild<QToolButton *>(u"cmdDownload"_s)->click();
    if (answers.messages != QStringList{u"Download completato"_s}) {
        std::fprintf(stderr, "download all failed: %s\n", qPrintable(answers.messages.join(u'|')));
        return 1;
    }
    const QString data = home.dataHome() + u"/Quarvel/SetupGap"_s;
    QByteArray noise(10 << 20, Qt::Uninitialized);
    QRandomGenerator rng(11);
    for (int i = 0; i < mb / 10; ++i) {
        rng.fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
        if (!MUtil::WriteFileAtomically(data + u"/noise-%1.bin"_s.arg(i), noise)) return 1;
    }
    std::printf("Crea Setup of a %d MB data folder (incompressible files of 10 MB)\n", mb);
    QTemporaryDir whole, stopped;
    answers.folder = whole.path();
    answers.messages.clear();
    measure(&v, "whole archive", -1);
    if (answers.messages.value(0).startsWith(u"Creati"_s) == false) {
        std::fprintf(stderr, "setup failed: %s\n", qPrintable(answers.messages.join(u'|')));
        return 1;
    }
    answers.folder = stopped.path();
    measure(&v, "Cancel after 2 s", 2000);
    kx::ui::setUiServices(nullptr);
    return 0;
}
