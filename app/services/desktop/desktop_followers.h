#pragma once
// The followers of the window's runs that this system's desktop offers: on Linux the sleep
// inhibit, the launcher entry's progress and the notification at a run's end, each over D-Bus
// where a bus is there. On Windows the host adds its own (taskbar button, execution state).

#include "run_followers.h"

// windowInFront: whether the window is in front now (no notice is needed then).
void addDesktopFollowers(RunFollowers& followers, std::function<bool()> windowInFront);
