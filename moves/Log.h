#pragma once

#include <QLoggingCategory>

// The one logging category of this folder: "halvery.moves" (QT_LOGGING_RULES="halvery.moves.debug=true").
Q_DECLARE_LOGGING_CATEGORY(movesLog)
