#pragma once

#include <QLoggingCategory>

// The one logging category of this folder: "halvery.platform" (QT_LOGGING_RULES="halvery.platform.debug=true").
Q_DECLARE_LOGGING_CATEGORY(platformLog)
