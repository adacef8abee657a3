// The application object that browser-engine tests need, small waits on the event loop, and a
// user's click on a page.
#pragma once

#include "TreePaths.h"
#include "host/PageScript.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSignalSpy>
#include <QString>
#include <QTest>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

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

// Clicks the element `selector` of the page `view` shows as the user does (a press of the
// mouse, not a script), once it is scrolled into sight and the page has painted it: the
// engine drops input that comes before a new page's first frames.
inline bool clickIn(QWebEngineView *view, const QString &selector)
{
    QWebEnginePage *page = view->page();
    const auto at = kxhost::runPageScript(
        page,
        QStringLiteral("(function(){var e=document.querySelector(%1);if(!e)return null;"
                       "e.scrollIntoView({block:'center'});window.kxPainted=false;"
                       "requestAnimationFrame(function(){requestAnimationFrame(function(){"
                       "window.kxPainted=true;});});var r=e.getBoundingClientRect();"
                       "return [r.left+r.width/2,r.top+r.height/2];})()")
            .arg(kxhost::jsString(selector)),
        5000);
    if (!at || at->toList().size() != 2 || !view->focusProxy()) return false;
    if (!waitUntil([&] {
            return kxhost::runPageScript(page, QStringLiteral("window.kxPainted"), 5000)
                .value_or(QVariant())
                .toBool();
        }))
        return false;
    const QVariantList p = at->toList();
    QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {},
                      QPoint(qRound(p[0].toDouble()), qRound(p[1].toDouble())));
    return true;
}
inline QUrl fixtureUrl(const QString &name)
{
    return QUrl::fromLocalFile(kxtest::sourceDir() + QStringLiteral("/tests/host/data/") + name);
}

} // namespace kxhosttest
