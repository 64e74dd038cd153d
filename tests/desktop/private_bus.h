#pragma once
// A D-Bus daemon of the test's own, so that nothing reaches the user's session or the system.

#include <QDBusConnection>
#include <QProcess>
#include <QTemporaryDir>

class PrivateBus {
public:
    // Starts the daemon; address() is empty when it could not be started.
    PrivateBus();
    ~PrivateBus();

    const QString& address() const { return _address; }
    // A new connection to the bus under its own name.
    QDBusConnection connect(const QString& name);

private:
    QTemporaryDir _folder;
    QProcess _daemon;
    QString _address;
    QStringList _connections;
};
