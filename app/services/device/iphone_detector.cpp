#include "iphone_detector.h"

#include "iphone_service.h"
#include "process_runner.h"

#include <QFileInfo>

IPhoneDetector::IPhoneDetector(QString executableFolder)
    : _ideviceIdPath(IphoneService(std::move(executableFolder)).ideviceIdPath()) {}

QCoro::Task<std::optional<QString>> IPhoneDetector::detectar() const {
    QCoro::Task<QStringList> listing = attachedDevices();
    const QStringList devices = co_await std::move(listing);
    if (devices.isEmpty())
        co_return std::nullopt;
    co_return devices.constFirst();
}

QCoro::Task<QStringList> IPhoneDetector::attachedDevices() const {
    const QString program = _ideviceIdPath;
    try {
        if (!QFileInfo::exists(program))
            co_return QStringList();
        const ProcessOutput output = co_await runProcess(program, listArguments());
        co_return devicesIn(output);
    } catch (...) {
        co_return QStringList();
    }
}
