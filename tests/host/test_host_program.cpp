// The kestrix-page program as users start it: on a live server it brings the viewer up through
// the shared library (the viewer's start fetches the catalogue INI file into the data folder);
// without any display it says what to do instead of aborting.

#include "TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

namespace {

QString program()
{
    return kxtest::programPath(QStringLiteral("kestrix-page"));
}

TEST(HostProgram, StartsTheViewerOnTheServersPage)
{
    kxtest::TempHome home;
    kxtest::SampleCatalogue catalogue;
    ASSERT_TRUE(
        catalogue.fromFolder(kxtest::sourceDir() + QStringLiteral("/tests/host/catalogue")));
    kxtest::ServerProcess server(catalogue.path());
    ASSERT_TRUE(server.isRunning()) << qPrintable(server.errorOutput());

    QProcess page;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    page.setProcessEnvironment(env);
    page.setProcessChannelMode(QProcess::MergedChannels);
    page.start(program(), {server.baseUrl() + QStringLiteral("/")});
    ASSERT_TRUE(page.waitForStarted()) << qPrintable(page.errorString());

    const QString ini = home.dataHome() + QStringLiteral("/Quarvel/HostDemo/HostDemo.ini");
    QElapsedTimer t;
    t.start();
    while (!QFile::exists(ini) && page.state() == QProcess::Running && t.elapsed() < 60000)
        page.waitForFinished(100);
    const bool running = page.state() == QProcess::Running;
    page.terminate();
    if (!page.waitForFinished(10000)) page.kill();
    page.waitForFinished(5000);
    EXPECT_TRUE(QFile::exists(ini)) << qPrintable(QString::fromLocal8Bit(page.readAll()));
    EXPECT_TRUE(running) << "the program ended by itself";
}

TEST(HostProgram, WithoutDisplaySaysWhatToDo)
{
    QProcess page;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    page.setProcessEnvironment(env);
    page.start(program(), {QStringLiteral("http://127.0.0.1:9/")});
    ASSERT_TRUE(page.waitForFinished(30000));
    EXPECT_EQ(page.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(page.exitCode(), 1);
    EXPECT_TRUE(page.readAllStandardError().contains("xvfb-run"));
}

} // namespace
