// Waiting for the browser engine in a local event loop, for callers that need its answer now.
#pragma once

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace kx::ui {

// Calls `start` with a completion and waits until the completion is called or `timeoutMs`
// passed. The window keeps painting; user input waits meanwhile.
template <typename Start> void WaitFor(Start &&start, int timeoutMs)
{
    auto finished = std::make_shared<bool>(false);
    QEventLoop loop;
    QPointer<QEventLoop> guard(&loop);
    start([finished, guard] {
        *finished = true;
        if (guard) guard->quit();
    });
    if (*finished) return;
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace kx::ui
