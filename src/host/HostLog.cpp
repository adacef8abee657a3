/*
 * Defines the host's logging category "kestrix.host", which the header declares.
 */
#include "host/HostLog.h"

Q_LOGGING_CATEGORY(kxHostLog, "kestrix.host")
