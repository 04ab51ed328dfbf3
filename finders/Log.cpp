/*
 * Defines the finders logging category that the header declares.
 */
#include "finders/Log.h"

Q_LOGGING_CATEGORY(findersLog, "halvery.finders")
