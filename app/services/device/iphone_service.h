#pragma once
// The gateway to the libimobiledevice tools that lie beside the program: where they are, whether a
// device is attached, and copying one file off the device.

#include "failure.h"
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

// A copy the device answered with "Not found": it holds no such file. So it answers for an item
// whose original is kept only in iCloud, and for a Live Photo whose video is missing.
class DeviceFileNotFound : public AppException {
public:
    using AppException::AppException;
};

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
    // Fails with "Error descargando <devicePath>: <reason>" when the tool reports a failure (as a
    // DeviceAccessRefused when the iPhone refused it for want of trust or because it is locked,
    // as a DeviceFileNotFound when the device holds no such file),
    // and with the runner's own error when the tool cannot be started.
    QCoro::Task<> downloadFile(QString devicePath, QString localPath) const;

    // The names in a device folder ("afcclient ls"), or none when the tool could not list it.
    QCoro::Task<std::optional<QStringList>> listFolder(QString devicePath) const;

private:
    QString _executableFolder;
};
