// The entry point of test programs that open real browser windows: headless by default, the
// engine's sandbox off (it cannot start as root), the page commands' schemes known before the
// application object exists.
#pragma once

#include "control/pages/PageSchemes.h"

#include <QApplication>
#include <QCoreApplication>

#include <gtest/gtest.h>

namespace kxtest {

inline int RunBrowserTests(int &argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    kxRegisterPageSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace kxtest
