/*
 * Asks the idevice_id tool which devices are attached and what one is called. A failed run becomes
 * an empty list or string rather than an exception, so callers cannot tell a broken tool from an
 * absent device.
 */
#include "iphone_detector.h"

#include "diagnostics.h"
#include "failure.h"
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
    // A local copy keeps the path valid across the wait for the tool, even if the detector goes
    // meanwhile.
    const QString program = _ideviceIdPath;
    try {
        if (!QFileInfo::exists(program)) {
            qCInfo(kelloraDevice).noquote() << "device check: no tool at" << program;
            co_return QStringList();
        }
        const ProcessOutput output = co_await runProcess(program, listArguments());
        // A non-zero exit is only logged; the output is still parsed, so devices it lists count.
        if (output.exitCode != 0)
            qCInfo(kelloraDevice).noquote()
                << "device check: idevice_id ended with" << output.exitCode << output.standardError.trimmed();
        co_return devicesIn(output);
    } catch (...) {
        qCInfo(kelloraDevice).noquote() << "device check failed:" << currentFailureText();
        co_return QStringList();
    }
}

QCoro::Task<QString> IPhoneDetector::deviceName(QString udid) const {
    // Only an identifier as the tool lists it: anything else could read as one of its options.
    const QString program = _ideviceIdPath;
    if (!isPlainDeviceId(udid) || !QFileInfo::exists(program))
        co_return QString();
    try {
        QStringList arguments;
        arguments << udid;
        QCoro::Task<ProcessOutput> running = runProcess(program, arguments);
        const ProcessOutput output = co_await std::move(running);
        if (output.exitCode != 0)
            co_return QString();
        QString name = output.standardOutput.section(QLatin1Char('\n'), 0, 0);
        // Control characters go before the trim, so spaces they shielded at the ends are removed
        // too; cutting last keeps outer spaces from using up the 64 characters.
        name.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
        co_return name.trimmed().left(64);
    } catch (...) {
        qCInfo(kelloraDevice).noquote() << "device name:" << currentFailureText();
        co_return QString();
    }
}
