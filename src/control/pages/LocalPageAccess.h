// What a page shown in the browser window may load. Templates come with the catalogue, so their
// script must not read the user's files nor send anything out: such pages run without access to
// other local files or remote addresses: their parts (pictures, style sheets, frames, scripts)
// load only from the data folder, their script requests load nothing. Navigations are left to
// the window's own hook.
#pragma once

#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

class QWebEnginePage;

namespace kx::pages {

class LocalPageAccess : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    // Puts the rules on `page`: its settings, and this interceptor (owned by the page).
    static void Apply(QWebEnginePage *page);

    // Whether a part of a page may load from `url`, given the data folder `folder`.
    static bool PartAllowed(const QUrl &url, const QString &folder);

    void interceptRequest(QWebEngineUrlRequestInfo &info) override;
};

} // namespace kx::pages
