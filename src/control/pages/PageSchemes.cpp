#include "control/pages/PageSchemes.h"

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
    QWebEngineUrlScheme scheme(QByteArrayLiteral("xproc"));
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
}

namespace kx::pages {

bool IsPageCommand(const QString &address)
{
    return address.contains(QLatin1String(PageCommandMark), Qt::CaseSensitive);
}

bool IsPageCommand(const QUrl &url)
{
    return IsPageCommand(url.toString());
}

void InstallPageSchemeHandler(QWebEngineProfile *profile)
{
    if (!profile || profile->urlSchemeHandler(QByteArrayLiteral("xproc"))) return;
    profile->installUrlSchemeHandler(QByteArrayLiteral("xproc"), new RefuseHandler(profile));
}

} // namespace kx::pages
