#pragma once

#include <QLoggingCategory>

// The one logging category of this folder: "halvery.smartscan" (QT_LOGGING_RULES="halvery.smartscan.debug=true").
Q_DECLARE_LOGGING_CATEGORY(smartscanLog)
