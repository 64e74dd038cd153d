#pragma once
// The quick device-presence check behind the screens' device watch.

#include "platform.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class IPhoneDetector {
public:
    explicit IPhoneDetector(QString executableFolder = platform::executableFolder());

    // The identifier of the first attached device, or none. Never fails; starts no process when
    // the tool is missing.
    QCoro::Task<std::optional<QString>> detectar() const;

private:
    QString _executableFolder;
};
