#pragma once
// Where failures that Kellora deliberately carries on past are told: a device check that could not
// run, a library change check that could not read the device. Silent by default; a person who
// reports a problem turns them on with QT_LOGGING_RULES="kellora.*=true" and gets one line each.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(kelloraDevice)
Q_DECLARE_LOGGING_CATEGORY(kelloraLibrary)
