#include "desktop_followers.h"

void addDesktopFollowers(RunFollowers&, std::function<bool()>) {
    // The taskbar button and the execution state belong to the window's host, which adds them.
}
