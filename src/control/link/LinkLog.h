// Diagnostics of the server link (QT_LOGGING_RULES="kestrix.link*=true").
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(kxLinkLog)
