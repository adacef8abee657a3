// Diagnostics of the record set and the answer reader (QT_LOGGING_RULES="kestrix.data*=true").
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(kxDataLog)
