#include "iphone_service.h"

#include "afc_session.h"
#include "device_access.h"
#include "device_presence.h"
#include "export_files.h"
#include "failure.h"
#include "file_info_output.h"
#include "process_runner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>

#include <QHash>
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

bool isPlainDeviceId(const QString& udid) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9-]{0,63}$"));
    return plain.match(udid).hasMatch();
}

QStringList listArguments() {
    QStringList arguments;
    arguments << QStringLiteral("-l");
    return arguments;
}

IphoneService::IphoneService(QString executableFolder, QString deviceId)
    : _executableFolder(std::move(executableFolder)), _deviceId(std::move(deviceId)),
      _session(std::make_shared<SharedSession>()) {}

IphoneService IphoneService::forDevice(QString deviceId) const {
    IphoneService bound(_executableFolder, std::move(deviceId));
    bound._presence = _presence;
    return bound;
}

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

bool IphoneService::usesSession() const {
    return !_session->cannotRun && hasSession();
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

QCoro::Task<bool> IphoneService::isAttached() const {
    const QString program = ideviceIdPath();
    try {
        QCoro::Task<ProcessOutput> listing = runProcess(program, listArguments());
        const ProcessOutput output = co_await std::move(listing);
        const QStringList devices = devicesIn(output);
        co_return _deviceId.isEmpty() ? !devices.isEmpty() : devices.contains(_deviceId);
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> IphoneService::attachedAsSeen() const {
    if (const std::shared_ptr<const DevicePresence> presence = _presence.lock()) {
        if (const std::optional<bool> seen = presence->attached(_deviceId))
            co_return *seen;
    }
    QCoro::Task<bool> asking = isAttached();
    co_return co_await std::move(asking);
}

QCoro::Task<ProcessOutput> IphoneService::runAfcClient(QStringList command, QString workingFolder) const {
    QStringList arguments;
    if (!_deviceId.isEmpty())
        arguments << QStringLiteral("-u") << _deviceId;
    arguments << command;
    ProcessOptions options;
    options.workingFolder = std::move(workingFolder);
    options.stillWanted = [this] { return attachedAsSeen(); };
    QCoro::Task<ProcessOutput> running = runProcess(afcClientPath(), arguments, options);
    co_return co_await std::move(running);
}

namespace {
const QString deviceGoneText = QStringLiteral("el iPhone ya no está conectado.");

} // namespace

QString deviceGoneReason() {
    return deviceGoneText;
}

QString downloadFailure(const QString& devicePath) {
    return QStringLiteral("Error descargando ") + devicePath + QStringLiteral(": ");
}

QString listingFailure(const QString& devicePath) {
    return QStringLiteral("Error leyendo la carpeta ") + devicePath + QStringLiteral(" del iPhone: ");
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

// Fails with the error a tool reported on standard output, if any; AFC's "object not found" (8),
// as both tools name it, as a DeviceFileNotFound.
void throwReportedError(const QString& failure, const QString& standardOutput) {
    const QString reported = reportedCopyError(standardOutput);
    if (reported.isEmpty())
        return;
    if (reported.endsWith(QStringLiteral(": Not found (8)")))
        throw DeviceFileNotFound(failure + reported);
    throw AppException(failure + reported);
}

// Fails with what a tool that ended with a non-zero code wrote on standard error; a locked or
// untrusted iPhone as a DeviceAccessRefused.
void throwExitFailure(const QString& failure, const ProcessOutput& output) {
    if (output.exitCode == 0)
        return;
    if (const DeviceAccess access = deviceAccessIn(output.standardError); access != DeviceAccess::Open)
        throw DeviceAccessRefused(failure + output.standardError, access);
    throw AppException(failure + output.standardError);
}
} // namespace

QCoro::Task<bool> IphoneService::toolChecksSizes() const {
    // Asked once per tool for the life of the program: the answer is one process run away.
    static QHash<QString, bool> answers;
    const QString program = afcClientPath();
    if (const auto known = answers.constFind(program); known != answers.constEnd())
        co_return *known;
    QStringList arguments;
    arguments << QStringLiteral("-v");
    bool own = false;
    try {
        QCoro::Task<ProcessOutput> asking = runProcess(program, arguments);
        const ProcessOutput output = co_await std::move(asking);
        own = output.exitCode == 0 && output.standardOutput.contains(QStringLiteral("(Kellora,"));
    } catch (...) {
        co_return false; // asked again next time; the copy itself reports the missing tool
    }
    answers.insert(program, own);
    co_return own;
}

QCoro::Task<FileSizeAndTime> IphoneService::fileAttributes(QString devicePath) const {
    if (usesSession()) {
        try {
            QCoro::Task<FileSizeAndTime> asking = fileAttributesOverSession(devicePath);
            co_return co_await std::move(asking);
        } catch (const SessionCannotRun&) {
            // Asked of afcclient below.
        }
    }
    QStringList command;
    command << QStringLiteral("info") << devicePath;
    QCoro::Task<ProcessOutput> running = runAfcClient(std::move(command));
    const ProcessOutput output = co_await std::move(running);
    const QString failure = downloadFailure(devicePath);
    if (output.abandoned)
        throw AppException(failure + deviceGoneText);
    throwExitFailure(failure, output);
    throwReportedError(failure, output.standardOutput);
    const std::optional<FileSizeAndTime> attributes = sizeAndTimeFromInfo(output.standardOutput);
    if (!attributes)
        throw AppException(failure + output.standardOutput.trimmed());
    co_return *attributes;
}

QCoro::Task<qint64> IphoneService::fileSize(QString devicePath) const {
    QCoro::Task<FileSizeAndTime> asking = fileAttributes(std::move(devicePath));
    co_return (co_await std::move(asking)).size;
}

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

QCoro::Task<> IphoneService::downloadFile(QString devicePath, QString localPath, SizeCheck sizeCheck) const {
    if (usesSession()) {
        try {
            // The session checks every copy against the device's size itself.
            QCoro::Task<> downloading = downloadOverSession(devicePath, localPath);
            co_await std::move(downloading);
            co_return;
        } catch (const SessionCannotRun&) {
            // The copy is made by afcclient below.
        }
    }
    const QString failure = downloadFailure(devicePath);
    // Asked before the copy: a file that grows meanwhile (a database log) is then copied at least
    // as far as it was.
    std::optional<qint64> deviceSize;
    if (sizeCheck == SizeCheck::AgainstDevice) {
        QCoro::Task<bool> asking = toolChecksSizes();
        if (!(co_await std::move(asking))) {
            QCoro::Task<qint64> sizing = fileSize(devicePath);
            deviceSize = co_await std::move(sizing);
        }
    }
    const LocalTarget target = localTargetFor(localPath);
    // The tool never replaces a file; it cannot see the target behind a staged name, so that
    // refusal is made here.
    if (!target.staged.isEmpty() && QFileInfo(localPath).exists())
        throw AppException(failure + overwriteRefusal(localPath));

    const bool wasThere = QFileInfo::exists(localPath);
    QStringList command;
    command << QStringLiteral("get") << devicePath << target.argument;
    QCoro::Task<ProcessOutput> running = runAfcClient(std::move(command), target.workingFolder);
    ProcessOutput output = co_await std::move(running);
    if (!target.staged.isEmpty()) {
        // A partial file is kept under the real name too, as the tool leaves it when writing there.
        if (QFileInfo::exists(target.staged) && !QFile::rename(target.staged, localPath)) {
            QFile::remove(target.staged);
            throw AppException(failure + overwriteRefusal(localPath));
        }
        output.standardOutput.replace(target.argument, localPath);
        output.standardError.replace(target.argument, localPath);
    }
    if (output.abandoned) {
        if (!wasThere)
            export_files::removeFileQuietly(localPath);
        throw AppException(failure + deviceGoneText);
    }
    throwExitFailure(failure, output);
    throwReportedError(failure, output.standardOutput);
    if (deviceSize) {
        // The stock tool ignores a failed write at close (a full disk on the last piece, a
        // share's quota): the length is the only sign left.
        const export_files::FileStatus copied = export_files::status(localPath);
        // An empty or missing file is the caller's to judge: nothing there passes for a copy.
        if (copied.size > 0 && copied.size < *deviceSize) {
            export_files::removeFileQuietly(localPath);
            throw AppException(failure + QStringLiteral("la copia quedó incompleta (") +
                               QString::number(copied.size) + QStringLiteral(" de ") +
                               QString::number(*deviceSize) + QStringLiteral(" bytes)."));
        }
    }
}

QCoro::Task<> IphoneService::downloadPart(QString devicePath, QString localPath, qint64 offset,
                                          std::optional<qint64> length) const {
    if (offset < 0 || (length && *length < 0))
        throw AppException(downloadFailure(devicePath) + QStringLiteral("parte no válida."));
    if (usesSession()) {
        try {
            QCoro::Task<> downloading = downloadOverSession(devicePath, localPath, offset, length);
            co_await std::move(downloading);
            co_return;
        } catch (const SessionCannotRun&) {
            // The whole file is copied by afcclient below, and the part kept.
        }
    }
    if (QFileInfo::exists(localPath))
        throw AppException(downloadFailure(devicePath) + overwriteRefusal(localPath));
    const QString whole = localPath + QStringLiteral(".whole");
    export_files::removeFileQuietly(whole);
    const auto removeWhole = qScopeGuard([whole] { export_files::removeFileQuietly(whole); });
    QCoro::Task<> downloading = downloadFile(devicePath, whole, SizeCheck::None);
    co_await std::move(downloading);
    QFile source(whole);
    QFile target(localPath);
    bool written = source.open(QIODevice::ReadOnly) && source.size() >= offset && source.seek(offset) &&
                   target.open(QIODevice::NewOnly | QIODevice::WriteOnly);
    if (written) {
        const QByteArray part = length ? source.read(*length) : source.readAll();
        written = target.write(part) == part.size() && target.flush();
        target.close();
        if (!written)
            export_files::removeFileQuietly(localPath);
    }
    if (!written)
        throw AppException(downloadFailure(devicePath) + QStringLiteral("no se pudo tomar la parte pedida."));
}

QCoro::Task<std::optional<QStringList>> IphoneService::listFolder(QString devicePath) const {
    if (usesSession()) {
        try {
            QCoro::Task<std::optional<QStringList>> listing = listFolderOverSession(devicePath);
            co_return co_await std::move(listing);
        } catch (const SessionCannotRun&) {
            // Listed by afcclient below.
        }
    }
    QStringList command;
    command << QStringLiteral("ls") << devicePath;
    QCoro::Task<ProcessOutput> running = runAfcClient(std::move(command));
    const ProcessOutput output = co_await std::move(running);
    const QString failure = listingFailure(devicePath);
    if (output.abandoned)
        throw AppException(failure + deviceGoneText);
    throwExitFailure(failure, output);
    try {
        throwReportedError(failure, output.standardOutput);
    } catch (const DeviceFileNotFound&) {
        co_return std::nullopt;
    }
    // A terminal may get coloured names; a pipe gets them plain, but any colour code is dropped.
    static const QRegularExpression colour(QStringLiteral("\x1b\\[[0-9;]*m"));
    static const QRegularExpression lineBreak(QStringLiteral("\r?\n"));
    QStringList names;
    for (QString line : output.standardOutput.split(lineBreak, Qt::SkipEmptyParts)) {
        line.remove(colour);
        if (!line.isEmpty())
            names << line;
    }
    co_return names;
}
