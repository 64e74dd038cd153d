#pragma once
// The gateway to the libimobiledevice tools that lie beside the program: where they are, whether a
// device is attached, and copying one file off the device. A service bound to a device names it in
// every tool call, so another iPhone attached meanwhile never answers for it.

#include "failure.h"
#include "file_info_output.h"
#include "platform.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class AfcSession;
class DevicePresence;
struct ProcessOutput;

// Every device named in `idevice_id -l` output, in its order; empty when the tool failed or named
// no device. Shared by both device checks.
QStringList devicesIn(const ProcessOutput& output);
// The first of devicesIn, or none.
std::optional<QString> firstDeviceIn(const ProcessOutput& output);
// Whether an identifier has the plain form an iPhone's has (letters, digits and dashes, at most 64,
// not starting with a dash): one that can name no other folder and read as no tool option.
bool isPlainDeviceId(const QString& udid);

// Why a copy failed when the device went away while the tool waited.
QString deviceGoneReason();
// How every failure about one device file starts: "Error descargando <devicePath>: ".
QString downloadFailure(const QString& devicePath);
// How a failure to list a device folder starts.
QString listingFailure(const QString& devicePath);

// The arguments of the device-list run: "-l".
QStringList listArguments();

// A copy the device answered with "Not found": it holds no such file. So it answers for an item
// whose original is kept only in iCloud, and for a Live Photo whose video is missing.
class DeviceFileNotFound : public AppException {
public:
    using AppException::AppException;
};

// Whether a download is measured against the device's size of the file.
enum class SizeCheck { AgainstDevice, None };

class IphoneService {
public:
    // executableFolder: the folder that holds "tools"; tests lay out one of their own.
    // deviceId: the device every afcclient call names ("-u"); empty: whichever the tool finds first.
    explicit IphoneService(QString executableFolder = platform::executableFolder(), QString deviceId = {});

    // The same tools, bound to one device, listening to the same presence.
    IphoneService forDevice(QString deviceId) const;
    // While a slow tool runs, the device is looked for in presence (the window's device watch)
    // rather than by a check of this service's own; without an answer there, it checks itself.
    void listenTo(std::weak_ptr<const DevicePresence> presence) { _presence = std::move(presence); }
    const QString& deviceId() const { return _deviceId; }

    QString toolsPath() const;
    QString ideviceIdPath() const;
    QString afcClientPath() const;
    QString afcSessionPath() const;
    // Whether the tools folder holds afcsession: the copies of this service then share one
    // connection to the device instead of starting afcclient for each file.
    bool hasSession() const;

    // The identifier of the first attached device, or none. Never fails.
    QCoro::Task<std::optional<QString>> detectIphone() const;

    // Whether the bound device is listed (with no device bound: whether any is), checked now.
    // Never fails.
    QCoro::Task<bool> isAttached() const;
    // The same as the latest answer of the presence listened to says it, when it has a recent one;
    // else isAttached. What a slow tool's wait asks every couple of seconds. Never fails.
    QCoro::Task<bool> attachedAsSeen() const;

    // Runs afcclient with the device option in front of command. While it runs, the bound device
    // is looked for every 2 seconds (attachedAsSeen) and the tool is ended once it is gone (a tool told to
    // use a device that is not attached waits for it forever); the output then says it was abandoned.
    // workingFolder: the tool's current folder; empty: this program's.
    QCoro::Task<ProcessOutput> runAfcClient(QStringList command, QString workingFolder = {}) const;

    // The size and modification time of a device file as the device reports them (st_size,
    // st_mtime). Fails like downloadFile.
    QCoro::Task<FileSizeAndTime> fileAttributes(QString devicePath) const;
    // The size alone.
    QCoro::Task<qint64> fileSize(QString devicePath) const;

    // Copies devicePath into localPath, which must not exist yet (the tool never replaces a file),
    // and returns only when the local file is whole: at least as long as the device said the file
    // was. Fails with "Error descargando <devicePath>: <reason>" when the tool reports a failure or
    // the copy came out short (the short file is removed; as a DeviceAccessRefused when the iPhone
    // refused it for want of trust or because it is locked, as a DeviceFileNotFound when the
    // device holds no such file), and with the runner's own error when the tool cannot be started.
    // SizeCheck::None leaves the judging to the caller (a file that grows while it is copied, as the photo
    // database's log does).
    QCoro::Task<> downloadFile(QString devicePath, QString localPath,
                               SizeCheck sizeCheck = SizeCheck::AgainstDevice) const;

    // Copies the part of devicePath from byte `offset` on (at most `length` bytes; none: to the
    // file's end) into localPath, which must not exist yet. Fails like downloadFile, and when the
    // device file is shorter than offset. Over the session only that part crosses the cable; the
    // one-shot tool copies the whole file, of which the part is kept.
    QCoro::Task<> downloadPart(QString devicePath, QString localPath, qint64 offset,
                               std::optional<qint64> length = std::nullopt) const;
    // Whether downloadPart carries only the part over the cable.
    bool readsParts() const { return usesSession(); }

    // Ends the session these copies share, if one runs, leaving the device free; the next request
    // starts another. For a caller that asks a few questions now and then: each batch then meets
    // the device as it is now, locked or no longer trusting this computer included.
    void endSession() const;

    // The names in a device folder, or none when the device has no such folder. Any other failure
    // to list it fails, like downloadFile.
    QCoro::Task<std::optional<QStringList>> listFolder(QString devicePath) const;

private:
    // What the copies of this service share: the session, and whether its tool was found unable
    // to run here.
    struct SharedSession {
        std::unique_ptr<AfcSession> session;
        bool cannotRun = false;
    };
    // Raised by the requests over the session when its tool cannot run here; the public calls
    // then make the request with afcclient.
    struct SessionCannotRun {};
    // Whether requests go over the session: the tools folder holds its tool, and it was not found
    // unable to run here (a library missing, a broken install). Once it was, every request of this
    // service and its copies goes over one afcclient run each.
    bool usesSession() const;
    // Gives the session up for good, logging why, and raises SessionCannotRun.
    [[noreturn]] void giveUpSession(const QString& why) const;

    // Whether the afcclient in the tools folder is Kellora's own, which fails every copy that
    // does not reach the device's size; the stock one ends with 0 after a failed last write.
    QCoro::Task<bool> toolChecksSizes() const;
    // One request over the session. A session that ends while the device is still attached is
    // started once more for the request; then it fails as the one-shot tool would ("failure"
    // followed by the tool's text). Raises SessionCannotRun when the tool cannot run here.
    QCoro::Task<QJsonObject> askSession(QJsonObject request, QString failure) const;
    QCoro::Task<> downloadOverSession(QString devicePath, QString localPath, qint64 offset = 0,
                                      std::optional<qint64> length = std::nullopt) const;
    QCoro::Task<FileSizeAndTime> fileAttributesOverSession(QString devicePath) const;
    QCoro::Task<std::optional<QStringList>> listFolderOverSession(QString devicePath) const;

    QString _executableFolder;
    QString _deviceId;
    std::weak_ptr<const DevicePresence> _presence;
    // Shared by the copies of this service (an export run hands it around); started on first use.
    std::shared_ptr<SharedSession> _session;
};
