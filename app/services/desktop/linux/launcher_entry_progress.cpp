/*
 * Turns each progress state into one broadcast signal on the session bus, carrying the application
 * URI and a map of properties, with no reply expected.
 */
#include "launcher_entry_progress.h"

#include "dbus_names.h"

#include <QDBusMessage>
#include <QVariantMap>

LauncherEntryProgress::LauncherEntryProgress(QDBusConnection sessionBus)
    : _sessionBus(std::move(sessionBus)) {}

void LauncherEntryProgress::show(const DesktopProgress& progress) {
    if (!_sessionBus.isConnected())
        return;
    // Error does not count as running, so a failure hides the bar even though its fraction is 1.0,
    // and sets urgent instead; None clears both.
    const bool running =
        progress.state == DesktopProgress::Normal || progress.state == DesktopProgress::Stopping;
    const QVariantMap properties{
        {QStringLiteral("progress"), progress.fraction},
        {QStringLiteral("progress-visible"), running},
        {QStringLiteral("urgent"), progress.state == DesktopProgress::Error},
    };
    // Readers match the entry by the application URI; the object path only has to be Kellora's own.
    QDBusMessage update =
        QDBusMessage::createSignal(QStringLiteral("/org/kellora/Kellora/LauncherEntry"),
                                   dbus_names::launcherEntryInterface, QStringLiteral("Update"));
    update << QStringLiteral("application://") + dbus_names::desktopEntry + QStringLiteral(".desktop")
           << properties;
    _sessionBus.send(update);
}
