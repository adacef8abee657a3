// The character set of the page templates and of the pages made from them. Templates saved by
// Windows HTML editors are in a legacy code page and often say which; the generated pages are
// written in UTF-8 and must say so, or the browser reads them in the template's code page.
#pragma once

#include <QByteArray>
#include <QString>

namespace kx::pages {

// The charset a meta tag in the first 1024 bytes names (the form with http-equiv
// "Content-Type" or the short form), as browsers look for it; "" when none.
QByteArray DeclaredCharset(const QByteArray &bytes);

// A template's text: by its byte-order mark, else by the charset its meta tag names, else by
// `inherited` (a row template is a fragment without a head: it is in its page's charset), else
// as a text file in the system's code page. A charset the platform cannot decode is ignored.
QString DecodePageTemplate(const QByteArray &bytes, const QByteArray &inherited = {});
// "" for a missing or empty file.
QByteArray ReadPageBytes(const QString &path);
QString ReadPageTemplate(const QString &path);

// The page with every meta charset rewritten to UTF-8, or with a meta charset added (in the
// head, else at the top) when it has none. An empty page stays empty.
QString DeclareUtf8(const QString &page);

} // namespace kx::pages
