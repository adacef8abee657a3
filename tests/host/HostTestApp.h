// The application object that browser-engine tests need, and small waits on the event loop.
#pragma once

#include "TreePaths.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSignalSpy>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <functional>

namespace kxhosttest {

inline QApplication *ensureApp()
{
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance())) return app;
    // Also when run by hand, outside ctest's environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    static int argc = 1;
    static char name[] = "kx-host-test";
    static char *argv[] = {name, nullptr};
    return new QApplication(argc, argv);
}

class AppEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { ensureApp(); }
};

// Runs the event loop until `done` holds or `ms` have passed; true when it holds.
inline bool waitUntil(const std::function<bool()> &done, int ms = 15000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Loads `url` into `page` and waits for the load to finish; true when it loaded.
inline bool loadAndWait(QWebEnginePage *page, const QUrl &url, int ms = 20000)
{
    QSignalSpy spy(page, &QWebEnginePage::loadFinished);
    page->load(url);
    if (!waitUntil([&] { return !spy.isEmpty(); }, ms)) return false;
    return spy.last().at(0).toBool();
}

inline QUrl fixtureUrl(const QString &name)
{
    return QUrl::fromLocalFile(kxtest::sourceDir() + QStringLiteral("/tests/host/data/") + name);
}

} // namespace kxhosttest
