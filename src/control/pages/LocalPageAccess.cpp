#include "control/pages/LocalPageAccess.h"

#include "util/CatalogueNames.h"
#include "util/MUtil.h"

#include <QDir>
#include <QFileInfo>
#include <QWebEnginePage>
#include <QWebEngineSettings>

namespace kx::pages {

namespace {

// The path with its links resolved as far as it exists, so a link in the folder cannot point
// out of it.
QString resolved(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    const QString canonical = QFileInfo(clean).canonicalFilePath();
    if (!canonical.isEmpty()) return canonical;
    const QString parent = QFileInfo(QFileInfo(clean).path()).canonicalFilePath();
    return parent.isEmpty() ? clean : parent + u'/' + QFileInfo(clean).fileName();
}

} // namespace

void LocalPageAccess::Apply(QWebEnginePage *page)
{
    QWebEngineSettings *s = page->settings();
    // Local files stay reachable for the engine (the page's pictures, links to other pages of the
    // folder); the interceptor below decides which ones a page may load.
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
    s->setAttribute(QWebEngineSettings::AllowGeolocationOnInsecureOrigins, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    page->setUrlRequestInterceptor(new LocalPageAccess(page));
}

bool LocalPageAccess::PartAllowed(const QUrl &url, const QString &folder)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QStringLiteral("data") || scheme == QStringLiteral("blob") ||
        scheme == QStringLiteral("about") || scheme == MUtil::Names::PageCommandScheme)
        return true;
    if (scheme != QStringLiteral("file") || folder.isEmpty() || !url.host().isEmpty()) return false;
    const QString root = resolved(folder);
    const QString path = resolved(url.toLocalFile());
    return path.startsWith(root + u'/');
}

void LocalPageAccess::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    // The page itself: a link followed, a search asked for; the window's hook decides.
    if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame) return;
    // A page shows; it never reads: script requests (XMLHttpRequest, fetch) load nothing, not even
    // from the data folder, which holds the catalogue's INI file.
    if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeXhr) {
        info.block(true);
        return;
    }
    if (!PartAllowed(info.requestUrl(), MUtil::context().DataFolder)) info.block(true);
}

} // namespace kx::pages
