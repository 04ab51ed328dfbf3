/*
 * Defines the appLog category that the header declares, named "halvery.app".
 */
#include "app/ui/Log.h"

Q_LOGGING_CATEGORY(appLog, "halvery.app")
