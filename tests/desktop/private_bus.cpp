/*
 * Runs a dbus-daemon on a socket in a temporary folder and opens named connections to the address
 * it prints.
 */
#include "private_bus.h"

PrivateBus::PrivateBus() {
    const QString socket = _folder.filePath(QStringLiteral("bus"));
    // Without forking the daemon stays our child, so kill() reaches it.
    _daemon.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"),
                   QStringLiteral("--print-address=1"), QStringLiteral("--address=unix:path=") + socket});
    if (!_daemon.waitForStarted(10000))
        return;
    // readLine() does not wait; the loop ends at a full line, 10 silent seconds or the daemon's
    // exit.
    while (!_daemon.canReadLine() && _daemon.waitForReadyRead(10000)) {
    }
    _address = QString::fromUtf8(_daemon.readLine().trimmed());
}

PrivateBus::~PrivateBus() {
    // Qt holds named connections process-wide until they are disconnected by name.
    for (const QString& name : std::as_const(_connections))
        QDBusConnection::disconnectFromBus(name);
    _daemon.kill();
    _daemon.waitForFinished(10000);
}

QDBusConnection PrivateBus::connect(const QString& name) {
    _connections << name;
    return QDBusConnection::connectToBus(_address, name);
}
