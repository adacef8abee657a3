// The configuration of deploy/nginx on the real nginx, in front of two kestrix-server processes:
// the viewer's download all goes through it while one of the two stops, and every file arrives
// whole.
#include "TestFiles.h"
#include "TestSupport.h"
#include "control/data/xmlRecordset.h"
#include "control/ui/UiServices.h"
#include "control/xRicambi.h"
#include "util/MUtil.h"

#include "ViewerFixture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProgressBar>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using namespace kxtest;
using namespace Qt::StringLiterals;

namespace {

// Set by main before any test runs; the viewer's download lands under its data home.
TempHome *gHome = nullptr;

// Stands in for the viewer's dialogs. A question whose low three style bits equal Mb::YesNo is
// answered yes and not recorded. Every other message is kept in texts and answered OK, so the test
// can check that the download ended with exactly one message.
class Answers : public kx::ui::UiServices
{
public:
    QStringList texts;
    int messageBox(QWidget *, const QString &text, int style, const QString &) override
    {
        if ((style & 7) == kx::ui::Mb::YesNo) return kx::ui::Mb::AnswerYes;
        texts << text;
        return kx::ui::Mb::AnswerOK;
    }
    QString browseForFolder(const QString &, QWidget *, const QString &) override { return {}; }
};

// Port 0 lets the system pick an unused port, and the listener closes when s goes out of scope,
// which frees the port again for nginx. The function returns 0 when listening fails.
int freePort()
{
    QTcpServer s;
    return s.listen(QHostAddress::LocalHost, 0) ? s.serverPort() : 0;
}

// nginx with the shipped configuration, on 127.0.0.1 and a prefix of its own.
class Nginx
{
public:
    // found() turns true once a program is found, but running() turns true only once the port
    // accepts a connection. The test skips on the first being false and fails on the second.
    Nginx(int backend1, int backend2)
    {
        // Looks on PATH first, then in the two sbin folders given here.
        const QString program =
            QStandardPaths::findExecutable(u"nginx"_s).isEmpty()
                ? QStandardPaths::findExecutable(u"nginx"_s, {u"/usr/sbin"_s, u"/usr/local/sbin"_s})
                : QStandardPaths::findExecutable(u"nginx"_s);
        if (program.isEmpty()) return;
        mFound = true;
        mPort = freePort();
        const QString root = mDir.path();
        // Worker processes of an nginx started by root run as another user.
        QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                        QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                        QFileDevice::ExeGroup);
        // cache and temp get read, write and execute for owner, user, group and other (0x7777 in
        // Qt's permission flags), so a worker running as another user can write there.
        for (const char *sub : {"cache", "temp"}) {
            const QString d = root + u'/' + QString::fromLatin1(sub);
            QDir().mkpath(d);
            QFile::setPermissions(d, QFileDevice::Permissions(0x7777));
        }
        QString site =
            QString::fromUtf8(kxtest::readFile(sourceDir() + u"/deploy/nginx/kestrix.conf"_s));
        site.replace(u"127.0.0.1:8081"_s, u"127.0.0.1:%1"_s.arg(backend1))
            .replace(u"127.0.0.1:8082"_s, u"127.0.0.1:%1"_s.arg(backend2))
            .replace(u"listen 80;"_s, u"listen 127.0.0.1:%1;"_s.arg(mPort))
            .replace(u"/var/cache/nginx/kestrix"_s, root + u"/cache"_s);
        QFile siteFile(root + u"/kestrix.conf"_s);
        siteFile.open(QIODevice::WriteOnly);
        siteFile.write(site.toUtf8());
        siteFile.close();
        const QString t = root + u"/temp"_s;
        // The top-level file puts the pid, the logs and every temporary path under the prefix,
        // then includes the site file. With daemon off nginx stays in the foreground, so mProcess
        // is the master process and terminate() reaches it.
        const QString conf =
            u"worker_processes 1;\npid %1/nginx.pid;\nerror_log %1/error.log warn;\n"
            "daemon off;\nevents { worker_connections 512; }\n"
            "http {\n  access_log %1/access.log;\n  client_body_temp_path %2/body;\n"
            "  proxy_temp_path %2/proxy;\n  fastcgi_temp_path %2/fastcgi;\n"
            "  uwsgi_temp_path %2/uwsgi;\n  scgi_temp_path %2/scgi;\n"
            "  include %1/kestrix.conf;\n}\n"_s.arg(root, t);
        QFile confFile(root + u"/nginx.conf"_s);
        confFile.open(QIODevice::WriteOnly);
        confFile.write(conf.toUtf8());
        confFile.close();
        mProcess.setProgram(program);
        mProcess.setArguments({u"-p"_s, root + u'/', u"-c"_s, root + u"/nginx.conf"_s});
        // Output is merged so log() shows nginx's own startup messages.
        mProcess.setProcessChannelMode(QProcess::MergedChannels);
        mProcess.start();
        if (!mProcess.waitForStarted(10000)) return;
        QElapsedTimer clock;
        clock.start();
        // Tries to connect every 50 ms for up to 10 s. It stops early if nginx exits, for example
        // on a bad configuration, and running() then stays false.
        while (clock.elapsed() < 10000 && mProcess.state() == QProcess::Running) {
            QTcpSocket probe;
            probe.connectToHost(u"127.0.0.1"_s, quint16(mPort));
            if (probe.waitForConnected(200)) {
                mRunning = true;
                return;
            }
            QThread::msleep(50);
        }
    }
    ~Nginx()
    {
        // Asks nginx to stop, and kills it if it has not ended within 5 s.
        mProcess.terminate();
        if (!mProcess.waitForFinished(5000)) mProcess.kill();
        mProcess.waitForFinished(5000);
    }
    bool found() const { return mFound; }
    bool running() const { return mRunning; }
    QString url() const { return u"http://127.0.0.1:%1"_s.arg(mPort); }
    // Text shown on failure: the program, QProcess's error text, nginx's merged output and its
    // error.log.
    QString log()
    {
        return mProcess.program() + u": "_s + mProcess.errorString() + u'\n' +
               QString::fromUtf8(mProcess.readAll() +
                                 kxtest::readFile(mDir.path() + u"/error.log"_s));
    }

private:
    QTemporaryDir mDir;
    QProcess mProcess;
    int mPort = 0;
    bool mFound = false;
    bool mRunning = false;
};

} // namespace

TEST(Nginx, DownloadAllThroughTwoBackendsWhileOneStops)
{
    SampleCatalogue sample;
    ASSERT_TRUE(sample.fromDemo());
    // Both log their requests, so the test sees that each one served a share.
    auto first = std::make_unique<ServerProcess>(sample.path(), QStringList{u"--faults"_s});
    // Both servers start with --faults, which gives them the /__requests log read below. The first
    // is held by a unique_ptr so that destroying it can stop it part-way through.
    ServerProcess second(sample.path(), {u"--faults"_s});
    ASSERT_TRUE(first->isRunning() && second.isRunning());
    Nginx nginx(first->port(), second.port());
    if (!nginx.found()) GTEST_SKIP() << "nginx is not installed (scripts/install-deps.sh)";
    ASSERT_TRUE(nginx.running()) << qPrintable(nginx.log());

    const QString title = sample.title();
    const QString folder = gHome->dataHome() + u"/Quarvel/"_s + title;
    Answers answers;
    kx::ui::setUiServices(&answers);
    // The host page points the viewer at nginx, never at a backend directly.
    TestPage page(title, nginx.url() + u"/"_s);
    auto v = std::make_unique<xRicambi>();
    v->setHostPage(&page);
    v->show();
    v->readProperties(QVariantMap{{u"Listino"_s, u"0"_s}, {u"Offline"_s, u"false"_s}});

    // Half-way through the pictures the first server stops.
    auto *bar = v->findChild<QProgressBar *>(u"pbDownload"_s);
    QByteArray firstSaw;
    // On the first value at or above 5000 the handler saves the first server's request log and
    // then destroys that server. first is null afterwards, so the handler acts only once.
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
        if (value < 5000 || !first) return;
        firstSaw = first->get(u"/__requests"_s).body;
        first.reset();
    });
    // The checks read the results straight after click(), so the whole download runs inside it.
    v->findChild<QToolButton *>(u"cmdDownload"_s)->click();
    kx::ui::setUiServices(nullptr);

    // A first that is still non-null means the bar never reached 5000 and no server was stopped.
    EXPECT_EQ(first, nullptr) << "the download never reached half-way";
    // Exactly one message is expected, so any message about a failed file shows up here as an
    // extra entry.
    EXPECT_EQ(answers.texts, QStringList{u"Download completato"_s}) << qPrintable(nginx.log());
    EXPECT_TRUE(firstSaw.contains("/dati/")) << firstSaw.constData();
    EXPECT_TRUE(second.get(u"/__requests"_s).body.contains("/dati/"));

    // Every picture of the drawing list and every fixed file, byte for byte.
    xmlRecordset menu;
    ASSERT_TRUE(menu.Carica(MUtil::ReadTextFile(folder + u"/menu.xml"_s)));
    QStringList files{u"null.jpg"_s,   u"stile.css"_s, u"ricerca.htm"_s, u"dettaglio.htm"_s,
                      u"stampa.htm"_s, u"logo.bmp"_s,  u"helpit.pdf"_s,  u"vorn.ico"_s};
    // Adds the picture of each drawing named in the downloaded menu.xml, with blanks around the
    // name dropped.
    for (int i = 0; i < menu.nrRighe(); ++i) {
        menu.riga = i;
        files << menu.GetCampo(u"IMMAGINE"_s).trimmed();
    }
    // The 8 fixed files plus at least 5 pictures, so an empty menu cannot pass.
    ASSERT_GT(files.size(), 12);
    for (const QString &f : files) {
        const QByteArray source = kxtest::readFile(sample.path() + u"/dati/"_s + f);
        // Every file must exist in the sample, so an empty download cannot match an empty source.
        ASSERT_FALSE(source.isEmpty()) << qPrintable(f);
        EXPECT_EQ(kxtest::readFile(folder + u'/' + f), source) << qPrintable(f);
    }
}

int main(int argc, char **argv)
{
    // Created before QApplication and kept for the whole run, so the data home stays the same for
    // every test.
    TempHome home;
    gHome = &home;
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
