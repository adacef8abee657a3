// The offline print page: "stampa.htm" with the drawing's picture put in, written beside the
// picture as "_stampa.htm". Pure text work, no widget.
#pragma once

#include "control/pages/SearchPage.h"

#include <QString>

#include <optional>

namespace kx::pages {

inline constexpr auto PrintPageFile = "_stampa.htm";

// Every "Stampa" of the template (exact case, the page's heading and title) replaced by its
// translation (key "Stampa", escaped), then every "$PATHIMMAGINE" (exact case) by "./" + the
// picture's file name. The name comes from the catalogue, so the few characters that could end
// an attribute or open markup are written as references; an ordinary file name is put in
// unchanged. Without `translate` the labels stay as they are.
QString FillPrintPage(const QString &pageTemplate, const QString &imageFile,
                      const TranslateFn &translate = {});

// nullopt when no drawing is shown (`imageFile` empty). Otherwise writes "_stampa.htm" into
// `dataFolder` and returns its path, also when writing failed (the page of the previous print
// is then shown).
std::optional<QString> MakePrintPage(const QString &dataFolder, const QString &imageFile,
                                     const TranslateFn &translate = {});

} // namespace kx::pages
