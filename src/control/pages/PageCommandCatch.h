// Page commands in "about:" addresses: a navigation to such an address never reaches a window's
// navigation hook (the engine serves it itself), so a script run beside the page's own stops one
// that holds "xproc:" and sends it on as an address the hook sees, the whole address after
// "xproc:". Header only, for the browser window and the online host alike.
#pragma once

#include <QString>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace kx::pages {

inline constexpr auto PageCommandCatchScript = R"JS(
(function () {
  if (!window.navigation) return;
  window.navigation.addEventListener('navigate', function (e) {
    var to = e.destination.url;
    if (!/^about:/i.test(to) || to.indexOf('xproc:') < 0 || !e.cancelable) return;
    e.preventDefault();
    window.location.href = 'xproc:' + to;
  });
})();
)JS";

// Puts the script on every page `page` shows from now on, in every frame.
inline void CatchPageCommandsIn(QWebEnginePage *page)
{
    QWebEngineScript script;
    script.setName(QStringLiteral("kx-page-commands"));
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setRunsOnSubFrames(true);
    script.setSourceCode(QString::fromUtf8(PageCommandCatchScript));
    page->scripts().insert(script);
}

} // namespace kx::pages
