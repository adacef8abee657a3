// The viewer's saved properties as a host page carries them: the <param> children of its
// <object>.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>

namespace kxhost {

using ParamList = QList<QPair<QString, QString>>;

// Turns <param name value> pairs into saved-property values. Names match the control's keys
// without regard to case (markup does not keep case) and take the key's own spelling; switches
// read "true"/"false" or a number (non-zero is true), whole numbers read decimal or "&H" hex.
// A value that does not read as its key's type is left out, so the control's default applies.
// Unknown names are kept as text; the first of repeated names wins, as a browser reads them.
QVariantMap propertiesFromParams(const ParamList &params);

} // namespace kxhost
