// Interface texts in the current language, looked up in the catalogue INI file's language
// section; the design wording is both the key and the default written back when missing.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

namespace kx::Mtrad {

// ReadIniValue(lib().LanguageSection, key, def).
QString Translate(const QString &key, const QString &def);

// A message box with Translate("MSG:" + message, message); returns the answer code.
int AskMessage(const QString &message, int buttons, QWidget *owner = nullptr);

// Each widget's dynamic property "tag" (QString) is its key; widgets without a tag are left.
// A graphical button (a QAbstractButton whose property "graphical" is true) gets its tool tip
// from Translate(tag, tag); a QGroupBox its title, a QLabel or other button its text from
// Translate(tag, current text). A tagged widget with no caption to set stops the walk: the
// widgets after it keep their texts and the result is false.
bool TranslateControls(const QList<QWidget *> &controls);

} // namespace kx::Mtrad
