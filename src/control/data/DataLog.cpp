/*
 * Defines the logging category kxDataLog, shown under the name kestrix.data.
 */
#include "control/data/DataLog.h"

Q_LOGGING_CATEGORY(kxDataLog, "kestrix.data")
