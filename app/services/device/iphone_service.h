#pragma once
// The gateway to the libimobiledevice tools that lie beside the program: where they are, whether a
// device is attached, and copying one file off the device.

#include "platform.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class AfcSession;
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
    QString afcSessionPath() const;
    // Whether the tools folder holds afcsession: the copies of this service then share one
    // connection to the device instead of starting afcclient for each file.
    bool hasSession() const;

    // The identifier of the first attached device, or none. Never fails.
    QCoro::Task<std::optional<QString>> detectIphone() const;

    // Copies devicePath into localPath, which must not exist yet (the tool never replaces a file).
    // Fails with "Error descargando <devicePath>: <reason>" when the tool reports a failure, and
    // with the runner's own error when the tool cannot be started.
    QCoro::Task<> downloadFile(QString devicePath, QString localPath) const;

private:
    // One request over the session. A session that ends while the device is still attached is
    // started once more for the request; then it fails as the one-shot tool would ("failure"
    // followed by the tool's text).
    QCoro::Task<QJsonObject> askSession(QJsonObject request, QString failure) const;
    QCoro::Task<> downloadOverSession(QString devicePath, QString localPath) const;

    QString _executableFolder;
    // Shared by the copies of this service (an export run hands it around); started on first use.
    std::shared_ptr<std::unique_ptr<AfcSession>> _session;
};
