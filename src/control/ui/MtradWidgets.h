// Translated texts put on widgets and into message boxes (the lookups are control/core/Mtrad.h).
#pragma once

#include <QList>
#include <QString>

class QWidget;

namespace kx::Mtrad {

// A message box with Translate("MSG:" + message, message); returns the answer code.
int AskMessage(const QString &message, int buttons, QWidget *owner = nullptr);

// Each widget's dynamic property "tag" (QString) is its key; widgets without a tag are left.
// A graphical button (a QAbstractButton whose property "graphical" is true) gets its tool tip
// from Translate(tag, tag); a QGroupBox its title, a QLabel or other button its text from
// Translate(tag, current text). A tagged widget with no caption to set stops the walk: the
// widgets after it keep their texts and the result is false.
bool TranslateControls(const QList<QWidget *> &controls);

} // namespace kx::Mtrad
