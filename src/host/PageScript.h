// Running script in a live page and waiting for its answer, without letting the user start
// another action meanwhile.
#pragma once

#include <QString>
#include <QVariant>

#include <optional>

class QWebEnginePage;

namespace kxhost {

// A JavaScript string literal holding `text` exactly (quotes, backslashes, line breaks and the
// two line separators that older engines reject are escaped).
QString jsString(const QString &text);

// Runs `script` in the page's application world and waits up to `timeoutMs` for its result.
// The wait runs a local event loop that excludes user input, so the window still paints but no
// click or key reaches it. nullopt when the page is gone, the time ran out, or the script's
// result was null or undefined.
std::optional<QVariant> runPageScript(QWebEnginePage *page, const QString &script, int timeoutMs);

} // namespace kxhost
