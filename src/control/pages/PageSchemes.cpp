#include "control/pages/PageSchemes.h"

#include "util/CatalogueNames.h"

#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

namespace {

class RefuseHandler : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
    }
};

// The library registers the scheme as soon as it is loaded, so hosts that forget it still get
// page commands.
const bool registeredAtLoad = [] {
    kxRegisterPageSchemes();
    return true;
}();

} // namespace

void kxRegisterPageSchemes()
{
    static bool done = false;
    if (done) return;
    done = true;
    QWebEngineUrlScheme scheme(QByteArray(MUtil::Names::PageCommandScheme.data()));
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // Not a local scheme: the engine lets a page from the network (the catalogue server's search
    // page) follow a link to a local scheme no more than to a local file, and the link would be
    // dropped before the window's hook sees it. Nothing loads from the scheme either way.
    scheme.setFlags({});
    QWebEngineUrlScheme::registerScheme(scheme);
}

namespace kx::pages {

void InstallPageSchemeHandler(QWebEngineProfile *profile)
{
    const QByteArray scheme(MUtil::Names::PageCommandScheme.data());
    if (!profile || profile->urlSchemeHandler(scheme)) return;
    profile->installUrlSchemeHandler(scheme, new RefuseHandler(profile));
}

} // namespace kx::pages
