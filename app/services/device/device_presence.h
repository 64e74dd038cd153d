#pragma once
// What the window's device watch found at its latest check, shared with the device services: while
// a slow tool runs, they ask it every couple of seconds whether their device is still attached
// instead of running a presence check of their own. The watch writes it after every check. An
// answer older than a few of the watch's intervals (a watch that stopped, or whose checks hang) is
// no answer, and the service checks for itself.

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <optional>

class DevicePresence {
public:
    static constexpr qint64 longestAgeMs = 10000;

    // What a check found: every attached device.
    void seen(const QStringList& devices) {
        _devices = devices;
        _age.start();
    }

    // Whether udid (empty: any device) was attached at the latest check; none before the first
    // check and when that was longer than longestAgeMs ago.
    std::optional<bool> attached(const QString& udid) const {
        if (!_age.isValid() || _age.hasExpired(longestAgeMs))
            return std::nullopt;
        return udid.isEmpty() ? !_devices.isEmpty() : _devices.contains(udid);
    }

private:
    QStringList _devices;
    QElapsedTimer _age;
};
