// Diagnostics of the online host program (QT_LOGGING_RULES="kestrix.host*=true").
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(kxHostLog)
