#pragma once
// Shows a notice through the desktop's notification service on the session bus; where none
// runs, nothing is shown.

#include "run_end_notice.h"

#include <QDBusConnection>

void showDesktopNotification(QDBusConnection& sessionBus, const EndNotice& notice);
