#pragma once

#include <QLoggingCategory>

// The one logging category of this folder: "halvery.core" (QT_LOGGING_RULES="halvery.core.debug=true").
Q_DECLARE_LOGGING_CATEGORY(coreLog)
