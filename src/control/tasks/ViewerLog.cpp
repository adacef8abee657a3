/*
 * Defines the logging category declared in the header, under the name kestrix.viewer.
 */
#include "control/tasks/ViewerLog.h"

Q_LOGGING_CATEGORY(kxViewerLog, "kestrix.viewer")
