#pragma once
// The quick device-presence check behind the window's device watch.

#include "platform.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

class IPhoneDetector {
public:
    explicit IPhoneDetector(QString executableFolder = platform::executableFolder());

    // The identifier of the first attached device, or none. Never fails; starts no process when
    // the tool is missing.
    QCoro::Task<std::optional<QString>> detectar() const;

    // Every attached device, in the tool's order; empty on the same occasions as detectar's none.
    QCoro::Task<QStringList> attachedDevices() const;

    // The name the phone gives ("iPhone de Ana"), as the tool prints it for the device's
    // identifier: one line, without control characters, at most 64 characters. Empty when the
    // tool cannot tell it (the device went, the tool is missing); never fails.
    QCoro::Task<QString> deviceName(QString udid) const;

private:
    QString _ideviceIdPath;
};
