// Fonts of widgets for the system's character set: the only use the font character set has in Qt.
#pragma once

#include <QList>

class QWidget;

namespace MUtil {

// Gives each widget a font family that covers the script of context().SystemCharset when its own
// family does not; western and unknown sets, and null entries, leave the widgets alone.
void ApplyCharset(const QList<QWidget *> &controls);

} // namespace MUtil
