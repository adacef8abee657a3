// The search and print buttons in a host web page: three values into the first form's direct
// children, then a click on the element that starts the server's own page.
#pragma once

#include "control/core/HostPage.h"

#include <QString>

namespace kx::pages {

inline constexpr auto SearchElement = "ricerca";
inline constexpr auto PrintElement = "stampa";

// Every direct child of the first form whose id is exactly "img", "lng" or "lst" gets `img`,
// the language number or `listino`; then the first child whose id is `clickId` is clicked.
// Each access that fails is skipped.
void SubmitHostForm(kx::HostPage &page, const QString &img, int language, const QString &listino,
                    const QString &clickId);

} // namespace kx::pages
