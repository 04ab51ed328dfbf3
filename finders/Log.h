#pragma once

#include <QLoggingCategory>

// The one logging category of this folder: "halvery.finders" (QT_LOGGING_RULES="halvery.finders.debug=true").
Q_DECLARE_LOGGING_CATEGORY(findersLog)
