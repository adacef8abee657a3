/*
 * Replaces the engine's context menu of a page view with its Back, Forward, Reload, Copy and
 * Select all actions, with one separator after Reload, each captioned through the translator. Only
 * the first call, on a view without actions, adds them; later calls recaption the same page
 * actions, so the menu is never doubled.
 */
#include "control/ui/PageMenu.h"

#include <QAction>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace kx::ui {

namespace {

// The design wording is each entry's key and default.
struct MenuEntry
{
    QWebEnginePage::WebAction action; // WebActionCount: a separator
    const char *tag;
};
constexpr MenuEntry kMenu[] = {
    {QWebEnginePage::Back, "Indietro"},   {QWebEnginePage::Forward, "Avanti"},
    {QWebEnginePage::Reload, "Ricarica"}, {QWebEnginePage::WebActionCount, nullptr},
    {QWebEnginePage::Copy, "Copia"},      {QWebEnginePage::SelectAll, "Seleziona tutto"},
};

} // namespace

void SetPageMenu(QWebEngineView *view, const PageTextFn &translate)
{
    if (!view || !view->page()) return;
    view->setContextMenuPolicy(Qt::ActionsContextMenu);
    // A view that already has actions, even ones put there by other code, only gets its captions
    // set.
    const bool first = view->actions().isEmpty();
    for (const MenuEntry &entry : kMenu) {
        if (!entry.tag) {
            if (!first) continue;
            auto *separator = new QAction(view);
            separator->setSeparator(true);
            view->addAction(separator);
            continue;
        }
        QAction *action = view->page()->action(entry.action);
        const QString tag = QString::fromLatin1(entry.tag);
        action->setText(translate ? translate(tag, tag) : tag);
        if (first) view->addAction(action);
    }
}

} // namespace kx::ui
