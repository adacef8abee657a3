/*
 * Defines the link's logging category for its diagnostics.
 */
#include "control/link/LinkLog.h"

Q_LOGGING_CATEGORY(kxLinkLog, "kestrix.link")
