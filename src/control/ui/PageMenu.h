// The menu of a view that shows pages (the offline browser window, the online host's page
// windows): the engine's actions that serve a search or print page, captioned in the language
// shown, instead of the engine's own menu, whose captions are the engine's and whose other entries
// (new windows, saving, the inspector) lead nowhere in these windows.
#pragma once

#include <QString>

#include <functional>

class QWebEngineView;

namespace kx::ui {

// The text of an interface key in the language shown; `def` (the design wording) when none.
using PageTextFn = std::function<QString(const QString &key, const QString &def)>;

// Puts the menu on `view`, or captions it again; without `translate` the design wording shows.
void SetPageMenu(QWebEngineView *view, const PageTextFn &translate);

} // namespace kx::ui
