#pragma once
// The runs' progress on the launcher entry of Kellora, for the Linux desktops and docks that
// read it (KDE Plasma's task manager, Dash to Dock, Plank): the Unity launcher entry signal on the
// session bus. Where nobody listens the signal goes nowhere.

#include "runs_under_way.h"

#include <QDBusConnection>

class LauncherEntryProgress {
public:
    explicit LauncherEntryProgress(QDBusConnection sessionBus);

    // Sends what progress says: the progress bar while runs go on, the entry marked as wanting
    // attention after a failure, nothing shown otherwise.
    void show(const DesktopProgress& progress);

private:
    QDBusConnection _sessionBus;
};
