// Interface texts in the current language, looked up in the catalogue INI file's language
// section; the design wording is both the key and the default written back when missing. Putting
// the texts on widgets and into message boxes is control/ui/MtradWidgets.h.
//
// Texts this program shows beyond the design texts (a menu of the part rows, ...) have wordings
// of our own in the common languages: the catalogue's text comes first, then ours, then the
// design wording.
#pragma once

#include <QLocale>
#include <QString>

namespace kx::Mtrad {

// ReadIniValue(viewerState().LanguageSection, key, def), with our own wording of the key in the
// shown language as the default where we have one.
QString Translate(const QString &key, const QString &def);

// The language that a language list name stands for: its English or native name ("English",
// "Deutsch", "Français"), its Italian name ("Inglese"), or its ISO code ("en");
// QLocale::AnyLanguage when it names none.
QLocale::Language LanguageNamed(const QString &name);

// The language shown: the one the catalogue names for the current language number
// ("Des.Lingua " + n of section "infogen").
QLocale::Language ShownLanguage();

// Our own wording of `key` in `language`; "" when we have none.
QString OwnText(const QString &key, QLocale::Language language);

// Makes Qt's own texts (dialog buttons, the file and print dialogs) speak the shown language:
// Qt's translations for it replace those installed before, or none stay when it has none.
// Returns whether Qt's translations of the shown language were found.
bool FollowShownLanguage();

} // namespace kx::Mtrad
