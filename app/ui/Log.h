#pragma once

#include <QLoggingCategory>

// The one logging category of the application shell and its screens: "halvery.app"
// (QT_LOGGING_RULES="halvery.app.debug=true"). It lives in the lowest of the shell's
// libraries so that every one of them can use it.
Q_DECLARE_LOGGING_CATEGORY(appLog)
