// Diagnostics of the viewer and its parts (QT_LOGGING_RULES="kestrix.viewer*=true").
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(kxViewerLog)
