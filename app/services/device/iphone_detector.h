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

private:
    QString _ideviceIdPath;
};
