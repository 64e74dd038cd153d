// The copies of IphoneService that go over one afcsession process instead of an afcclient run each.

#include "afc_session.h"
#include "device_access.h"
#include "failure.h"
#include "iphone_service.h"

#include <QDebug>
#include <QFileInfo>
#include <QJsonArray>
#include <optional>

namespace {

// A whole number that is not negative, as the session writes it: read as an integer, never through
// a double (a modification time in nanoseconds has more digits than a double keeps).
std::optional<qint64> wholeNumber(const QJsonValue& value) {
    const qint64 number = value.isDouble() ? value.toInteger(-1) : -1;
    return number >= 0 ? std::optional<qint64>(number) : std::nullopt;
}

// How a session that cannot run ended, for the log: what the tool wrote on standard error, or its
// exit code (-1: it crashed).
QString howItEnded(const QString& standardError, int exitCode) {
    if (!standardError.trimmed().isEmpty())
        return standardError.trimmed();
    return exitCode < 0 ? QStringLiteral("it crashed")
                        : QStringLiteral("exit code ") + QString::number(exitCode) +
                              QStringLiteral(", nothing on standard error");
}

// Plain functions, not lambdas: a coroutine lambda with captures breaks after its first pause.
QCoro::Task<bool> stillAttached(IphoneService service) {
    QCoro::Task<bool> asking = service.isAttached();
    co_return co_await std::move(asking);
}
QCoro::Task<bool> seenAttached(IphoneService service) {
    QCoro::Task<bool> asking = service.attachedAsSeen();
    co_return co_await std::move(asking);
}

} // namespace

void IphoneService::giveUpSession(const QString& why) const {
    _session->cannotRun = true;
    qWarning().noquote() << afcSessionPath() + QStringLiteral(" cannot run here (") + why +
                                QStringLiteral("); each request now runs afcclient once.");
    throw SessionCannotRun{};
}

QCoro::Task<QJsonObject> IphoneService::askSession(QJsonObject request, QString failure) const {
    std::unique_ptr<AfcSession>& session = _session->session;
    if (!session) {
        QStringList arguments;
        if (!_deviceId.isEmpty())
            arguments << QStringLiteral("-u") << _deviceId;
        session = std::make_unique<AfcSession>(afcSessionPath(), arguments);
    }
    const IphoneService self = *this;
    const std::function<QCoro::Task<bool>()> stillWanted = [self] { return seenAttached(self); };
    for (int attempt = 0;; ++attempt) {
        QCoro::Task<SessionReply> asking = session->request(request, stillWanted);
        SessionReply reply;
        try {
            reply = co_await std::move(asking);
        } catch (const SessionNotStarted& error) {
            giveUpSession(error.text());
        }
        switch (reply.kind) {
        case SessionReply::Kind::Answered:
            if (!reply.answer.value(QStringLiteral("ok")).toBool()) {
                const QString error = reply.answer.value(QStringLiteral("error")).toString();
                // AFC's "object not found": the device does not hold the file.
                if (error.endsWith(QStringLiteral(": Not found (8)")))
                    throw DeviceFileNotFound(failure + error);
                throw AppException(failure + error);
            }
            co_return reply.answer;
        case SessionReply::Kind::Abandoned:
            throw AppException(failure + deviceGoneReason());
        case SessionReply::Kind::Ended:
            break;
        }
        if (reply.cannotRun)
            giveUpSession(howItEnded(reply.standardError, reply.exitCode));
        // The device refused the session: it has not trusted this computer yet, or it is locked.
        if (const DeviceAccess access = deviceAccessIn(reply.standardError); access != DeviceAccess::Open)
            throw DeviceAccessRefused(failure + reply.standardError, access);
        // A connection dropped under way, a session killed: the device may well be there still.
        if (attempt == 0 && !reply.neverConnected) {
            QCoro::Task<bool> asking = stillAttached(self);
            if (co_await std::move(asking))
                continue;
        }
        throw AppException(failure + reply.standardError);
    }
}

void IphoneService::endSession() const {
    if (const std::unique_ptr<AfcSession>& session = _session->session)
        session->stop();
}

QCoro::Task<> IphoneService::downloadOverSession(QString devicePath, QString localPath, qint64 offset,
                                                 std::optional<qint64> length) const {
    const QString failure = downloadFailure(devicePath);
    QJsonObject request;
    request.insert(QStringLiteral("cmd"), QStringLiteral("get"));
    request.insert(QStringLiteral("path"), devicePath);
    request.insert(QStringLiteral("local"), localPath);
    // The session's members are strings, numbers included.
    if (offset > 0)
        request.insert(QStringLiteral("offset"), QString::number(offset));
    if (length)
        request.insert(QStringLiteral("length"), QString::number(*length));
    QCoro::Task<QJsonObject> asking = askSession(request, failure);
    const QJsonObject answer = co_await std::move(asking);
    // The session checked the size against the device's; this catches a file changed under it.
    const qint64 size = answer.value(QStringLiteral("size")).toInteger(-1);
    if (QFileInfo(localPath).size() != size)
        throw AppException(failure + QStringLiteral("la copia no tiene el tamaño que indicó el iPhone."));
}

QCoro::Task<FileSizeAndTime> IphoneService::fileAttributesOverSession(QString devicePath) const {
    const QString failure = downloadFailure(devicePath);
    QJsonObject request;
    request.insert(QStringLiteral("cmd"), QStringLiteral("info"));
    request.insert(QStringLiteral("path"), devicePath);
    QCoro::Task<QJsonObject> asking = askSession(request, failure);
    const QJsonObject answer = co_await std::move(asking);
    const QJsonObject info = answer.value(QStringLiteral("info")).toObject();
    const std::optional<qint64> size = wholeNumber(info.value(QStringLiteral("st_size")));
    if (!size)
        throw AppException(failure + QStringLiteral("el iPhone no indicó el tamaño del archivo."));
    // A size is all a copy needs; a time the device left out stays unknown (-1).
    co_return FileSizeAndTime{*size, wholeNumber(info.value(QStringLiteral("st_mtime"))).value_or(-1)};
}

QCoro::Task<std::optional<QStringList>> IphoneService::listFolderOverSession(QString devicePath) const {
    QJsonObject request;
    request.insert(QStringLiteral("cmd"), QStringLiteral("ls"));
    request.insert(QStringLiteral("path"), devicePath);
    QJsonObject answer;
    try {
        QCoro::Task<QJsonObject> asking = askSession(request, listingFailure(devicePath));
        answer = co_await std::move(asking);
    } catch (const DeviceFileNotFound&) {
        co_return std::nullopt;
    }
    QStringList names;
    for (const QJsonValue& entry : answer.value(QStringLiteral("entries")).toArray()) {
        if (entry.isString() && !entry.toString().isEmpty())
            names << entry.toString();
    }
    co_return names;
}
