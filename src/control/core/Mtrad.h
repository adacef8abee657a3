// Interface texts in the current language, looked up in the catalogue INI file's language
// section; the design wording is both the key and the default written back when missing. Putting
// the texts on widgets and into message boxes is control/ui/MtradWidgets.h.
#pragma once

#include <QString>

namespace kx::Mtrad {

// ReadIniValue(lib().LanguageSection, key, def).
QString Translate(const QString &key, const QString &def);

} // namespace kx::Mtrad
