#include "iphone_service.h"

#include "afc_session.h"
#include "failure.h"
#include "process_runner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>

QStringList devicesIn(const ProcessOutput& output) {
    QStringList devices;
    if (output.exitCode != 0)
        return devices;
    static const QRegularExpression lineBreak(QStringLiteral("\r?\n"));
    for (const QString& piece : output.standardOutput.split(lineBreak)) {
        const QString identifier = piece.trimmed();
        if (!identifier.isEmpty())
            devices << identifier;
    }
    return devices;
}

std::optional<QString> firstDeviceIn(const ProcessOutput& output) {
    const QStringList devices = devicesIn(output);
    if (devices.isEmpty())
        return std::nullopt;
    return devices.constFirst();
}

QStringList listArguments() {
    QStringList arguments;
    arguments << QStringLiteral("-l");
    return arguments;
}

IphoneService::IphoneService(QString executableFolder)
    : _executableFolder(std::move(executableFolder)),
      _session(std::make_shared<std::unique_ptr<AfcSession>>()) {}

QString IphoneService::toolsPath() const {
    return _executableFolder + QStringLiteral("/tools/libimobiledevice");
}

QString IphoneService::ideviceIdPath() const {
    return toolsPath() + QStringLiteral("/idevice_id") + platform::executableSuffix();
}

QString IphoneService::afcClientPath() const {
    return toolsPath() + QStringLiteral("/afcclient") + platform::executableSuffix();
}

QString IphoneService::afcSessionPath() const {
    return toolsPath() + QStringLiteral("/afcsession") + platform::executableSuffix();
}

bool IphoneService::hasSession() const {
    return QFileInfo::exists(afcSessionPath());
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

namespace {
bool isAscii(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// The tools of libimobiledevice take their arguments as 8-bit text, on Windows in the ANSI code
// page: a local path outside it (a destination folder "Фото", a user name in another script
// under the cache folder) reaches them mangled and every copy fails. Such a copy runs with the
// target's folder as the tool's working folder (handed over through the wide API) and an ASCII
// file name inside it; the file takes its real name afterwards.
struct LocalTarget {
    QString argument;      // what the tool is given
    QString workingFolder; // empty: the tool runs where Kellora runs
    QString staged;        // the file the tool writes, when it is not the target itself
};

LocalTarget localTargetFor(const QString& localPath) {
    const QFileInfo target(localPath);
    // Without its folder the copy fails either way; the tool then says so about the real path.
    if (isAscii(localPath) || !QFileInfo(target.absolutePath()).isDir())
        return {localPath, {}, {}};
    static std::atomic<unsigned> counter{0};
    const QString name = QStringLiteral(".kellora-get-%1-%2.part")
                             .arg(QCoreApplication::applicationPid())
                             .arg(counter.fetch_add(1));
    return {name, target.absolutePath(), QDir(target.absolutePath()).filePath(name)};
}

QString overwriteRefusal(const QString& localPath) {
    return QStringLiteral("Error: Failed to overwrite existing file without '-f' option: ") + localPath;
}
} // namespace

QCoro::Task<> IphoneService::downloadFile(QString devicePath, QString localPath) const {
    if (hasSession()) {
        QCoro::Task<> downloading = downloadOverSession(std::move(devicePath), std::move(localPath));
        co_await std::move(downloading);
        co_return;
    }
    const QString failure = QStringLiteral("Error descargando ") + devicePath + QStringLiteral(": ");
    const LocalTarget target = localTargetFor(localPath);
    // The tool never replaces a file; it cannot see the target behind a staged name, so that
    // refusal is made here.
    if (!target.staged.isEmpty() && QFileInfo(localPath).exists())
        throw AppException(failure + overwriteRefusal(localPath));

    QStringList arguments;
    arguments << QStringLiteral("get") << devicePath << target.argument;
    ProcessOptions options;
    options.workingFolder = target.workingFolder;
    ProcessOutput output = co_await runProcess(afcClientPath(), arguments, options);
    if (!target.staged.isEmpty()) {
        // A partial file is kept under the real name too, as the tool leaves it when writing there.
        if (QFileInfo::exists(target.staged) && !QFile::rename(target.staged, localPath)) {
            QFile::remove(target.staged);
            throw AppException(failure + overwriteRefusal(localPath));
        }
        output.standardOutput.replace(target.argument, localPath);
        output.standardError.replace(target.argument, localPath);
    }
    if (output.exitCode != 0)
        throw AppException(failure + output.standardError);
    if (const QString reported = reportedCopyError(output.standardOutput); !reported.isEmpty())
        throw AppException(failure + reported);
}
