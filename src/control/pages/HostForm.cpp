/*
 * Puts `img`, the language number and `listino` into the host page's children with ids "img",
 * "lng" and "lst", then clicks the child with id `clickId`.
 */
#include "control/pages/HostForm.h"

namespace kx::pages {

void SubmitHostForm(kx::HostPage &page, const QString &img, int language, const QString &listino,
                    const QString &clickId)
{
    const auto count = page.childCount();
    if (!count) return;
    for (int i = 0; i < *count; ++i) {
        const auto id = page.childId(i);
        if (!id) continue;
        if (*id == u"img")
            page.setChildValue(i, img);
        else if (*id == u"lng")
            page.setChildValue(i, QString::number(language));
        else if (*id == u"lst")
            page.setChildValue(i, listino);
    }
    // This is a second pass, so the click comes only after every value is set, even when the
    // clicked child comes before a filled one.
    for (int i = 0; i < *count; ++i) {
        const auto id = page.childId(i);
        if (id && *id == clickId) {
            page.clickChild(i);
            return;
        }
    }
}

} // namespace kx::pages
