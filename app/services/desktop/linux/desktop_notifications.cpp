#include "desktop_notifications.h"

#include "dbus_names.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>
#include <QVariantMap>

void showDesktopNotification(QDBusConnection& sessionBus, const EndNotice& notice) {
    if (!sessionBus.isConnected())
        return;
    QDBusMessage notify =
        QDBusMessage::createMethodCall(dbus_names::notificationsService, dbus_names::notificationsPath,
                                       dbus_names::notificationsInterface, QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), dbus_names::desktopEntry}};
    // Notification bodies may hold markup; the texts come from the device and the file system.
    QString body = notice.text.toHtmlEscaped();
    notify << QStringLiteral("Kellora") << uint(0) << dbus_names::desktopEntry << notice.title << body
           << QStringList() << hints << int(-1);
    // The answer (the notice's number) is not needed.
    sessionBus.asyncCall(notify);
}
