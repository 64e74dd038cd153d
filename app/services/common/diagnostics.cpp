#include "diagnostics.h"

// Info and debug lines are off unless QT_LOGGING_RULES turns them on; warnings are not used here.
Q_LOGGING_CATEGORY(kelloraDevice, "kellora.device", QtWarningMsg)
Q_LOGGING_CATEGORY(kelloraLibrary, "kellora.library", QtWarningMsg)
