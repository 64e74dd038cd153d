#include "iphone_service.h"

#include "failure.h"
#include "process_runner.h"

#include <QRegularExpression>

std::optional<QString> firstDeviceIn(const ProcessOutput& output) {
    if (output.exitCode != 0)
        return std::nullopt;
    const QString text = output.standardOutput.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    static const QRegularExpression lineBreak(QStringLiteral("\r?\n"));
    for (const QString& piece : text.split(lineBreak)) {
        const QString identifier = piece.trimmed();
        if (!identifier.isEmpty())
            return identifier;
    }
    return std::nullopt;
}

QStringList listArguments() {
    QStringList arguments;
    arguments << QStringLiteral("-l");
    return arguments;
}

IphoneService::IphoneService(QString executableFolder) : _executableFolder(std::move(executableFolder)) {}

QString IphoneService::toolsPath() const {
    return _executableFolder + QStringLiteral("/tools/libimobiledevice");
}

QString IphoneService::ideviceIdPath() const {
    return toolsPath() + QStringLiteral("/idevice_id") + platform::executableSuffix();
}

QString IphoneService::afcClientPath() const {
    return toolsPath() + QStringLiteral("/afcclient") + platform::executableSuffix();
}

QCoro::Task<std::optional<QString>> IphoneService::detectIphone() const {
    const QString program = ideviceIdPath();
    try {
        const ProcessOutput output = co_await runProcess(program, listArguments());
        co_return firstDeviceIn(output);
    } catch (...) {
        co_return std::nullopt;
    }
}

namespace {
// afcclient reports a failed copy on standard output as a line starting "Error:" and still ends
// with 0, leaving a partial file behind; such a copy must not pass for a good one.
QString reportedCopyError(const QString& standardOutput) {
    static const QRegularExpression lineBreak(QStringLiteral("\r?\n"));
    for (const QString& line : standardOutput.split(lineBreak)) {
        if (line.startsWith(QStringLiteral("Error:")))
            return line.trimmed();
    }
    return {};
}
} // namespace

QCoro::Task<> IphoneService::downloadFile(QString devicePath, QString localPath) const {
    QStringList arguments;
    arguments << QStringLiteral("get") << devicePath << localPath;
    const ProcessOutput output = co_await runProcess(afcClientPath(), arguments);
    if (output.exitCode != 0)
        throw AppException(QStringLiteral("Error descargando ") + devicePath + QStringLiteral(": ") +
                           output.standardError);
    if (const QString reported = reportedCopyError(output.standardOutput); !reported.isEmpty())
        throw AppException(QStringLiteral("Error descargando ") + devicePath + QStringLiteral(": ") +
                           reported);
}
