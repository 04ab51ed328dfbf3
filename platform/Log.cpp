/*
 * Defines the logging category that Log.h declares.
 */
#include "platform/Log.h"

Q_LOGGING_CATEGORY(platformLog, "halvery.platform")
