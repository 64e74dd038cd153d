#pragma once
// The gateway to the libimobiledevice tools that lie beside the program: where they are, whether a
// device is attached, and copying one file off the device.

#include "platform.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

struct ProcessOutput;

// Every device named in `idevice_id -l` output, in its order; empty when the tool failed or named
// no device. Shared by both device checks.
QStringList devicesIn(const ProcessOutput& output);
// The first of devicesIn, or none.
std::optional<QString> firstDeviceIn(const ProcessOutput& output);

// The arguments of the device-list run: "-l".
QStringList listArguments();

class IphoneService {
public:
    // executableFolder: the folder that holds "tools"; tests lay out one of their own.
    explicit IphoneService(QString executableFolder = platform::executableFolder());

    QString toolsPath() const;
    QString ideviceIdPath() const;
    QString afcClientPath() const;

    // The identifier of the first attached device, or none. Never fails.
    QCoro::Task<std::optional<QString>> detectIphone() const;

    // Copies devicePath into localPath, which must not exist yet (the tool never replaces a file).
    // Fails with "Error descargando <devicePath>: <reason>" when the tool reports a failure, and
    // with the runner's own error when the tool cannot be started.
    QCoro::Task<> downloadFile(QString devicePath, QString localPath) const;

private:
    QString _executableFolder;
};
