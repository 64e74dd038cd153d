#pragma once
// The D-Bus services of the Linux desktop that Kellora talks to.

#include <QString>

namespace dbus_names {

inline const QString login1Service = QStringLiteral("org.freedesktop.login1");
inline const QString login1Path = QStringLiteral("/org/freedesktop/login1");
inline const QString login1Manager = QStringLiteral("org.freedesktop.login1.Manager");

inline const QString screenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
inline const QString screenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
inline const QString screenSaverInterface = QStringLiteral("org.freedesktop.ScreenSaver");

inline const QString launcherEntryInterface = QStringLiteral("com.canonical.Unity.LauncherEntry");

inline const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");
inline const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");
inline const QString notificationsInterface = QStringLiteral("org.freedesktop.Notifications");

// The desktop entry Kellora is installed with, without ".desktop".
inline const QString desktopEntry = QStringLiteral("org.kellora.Kellora");

} // namespace dbus_names
