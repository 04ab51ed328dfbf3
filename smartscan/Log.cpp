/*
 * Defines the smartscan logging category that the header declares.
 */
#include "smartscan/Log.h"

Q_LOGGING_CATEGORY(smartscanLog, "halvery.smartscan")
