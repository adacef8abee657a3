// The "xproc:" page command: a page shown in the browser window asks for a new search by
// navigating to any address holding "xproc:". The browser engine passes such navigations to the
// window only when the scheme is known before the application object exists and has a handler.
#pragma once

#include <QString>
#include <QUrl>

class QWebEngineProfile;

// Call in main() before the QApplication is created (the control library also calls it while it
// is loaded). Safe to call more than once.
__attribute__((visibility("default"))) void kxRegisterPageSchemes();

namespace kx::pages {

// Installs the scheme's handler on `profile` once; it answers every request with a refusal, since
// page commands are caught before they load anything.
void InstallPageSchemeHandler(QWebEngineProfile *profile);

} // namespace kx::pages
