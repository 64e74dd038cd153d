/*
 * Builds the Linux followers of export runs and adds them to the caller's list: sleep inhibitor
 * first, then launcher progress, then the end notice, all on one session bus connection.
 */
#include "desktop_followers.h"

#include "dbus_sleep_inhibitor.h"
#include "desktop_notifications.h"
#include "launcher_entry_progress.h"
#include "run_end_notice.h"
#include "runs_under_way.h"

void addDesktopFollowers(RunFollowers& followers, std::function<bool()> windowInFront) {
    QDBusConnection session = QDBusConnection::sessionBus();
    followers.add(std::make_unique<DBusSleepInhibitor>(QDBusConnection::systemBus(), session));
    // Shared because std::function needs a copyable callable, which a captured unique_ptr would
    // prevent.
    auto launcher = std::make_shared<LauncherEntryProgress>(session);
    followers.add(std::make_unique<RunsUnderWay>(
        [launcher](const DesktopProgress& progress) { launcher->show(progress); }));
    followers.add(
        std::make_unique<RunEndNotice>(std::move(windowInFront), [session](const EndNotice& notice) mutable {
            showDesktopNotification(session, notice);
        }));
}
