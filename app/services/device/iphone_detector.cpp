#include "iphone_detector.h"

#include "iphone_service.h"
#include "process_runner.h"

#include <QFileInfo>

IPhoneDetector::IPhoneDetector(QString executableFolder) : _executableFolder(std::move(executableFolder)) {}

QCoro::Task<std::optional<QString>> IPhoneDetector::detectar() const {
    const QString program =
        platform::join(platform::join(platform::join(_executableFolder, QStringLiteral("tools")),
                                      QStringLiteral("libimobiledevice")),
                       QStringLiteral("idevice_id") + platform::executableSuffix());
    try {
        if (!QFileInfo::exists(program))
            co_return std::nullopt;
        const ProcessOutput output = co_await runProcess(program, listArguments());
        co_return firstDeviceIn(output);
    } catch (...) {
        co_return std::nullopt;
    }
}
