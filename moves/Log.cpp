/*
 * Defines the movesLog category that Log.h declares, named "halvery.moves".
 */
#include "moves/Log.h"

Q_LOGGING_CATEGORY(movesLog, "halvery.moves")
