/*
 * Defines the single logging category that the header declares for this folder.
 */
#include "core/Log.h"

Q_LOGGING_CATEGORY(coreLog, "halvery.core")
