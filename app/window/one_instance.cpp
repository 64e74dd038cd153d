#include "one_instance.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcessEnvironment>
#include <QThread>
#include <QWindow>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

const QByteArray frontRequest = "front\n";
const QByteArray frontDone = "ok\n";

// How long a later start looks for an instance that holds the lock but does not listen yet.
constexpr int handOverMilliseconds = 10'000;

} // namespace

InstanceNames instanceNames(const QString& dataFolder, const QString& cacheFolder, const QString& user,
                            const QString& runtimeFolder, platform::Os os) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& part : {user, dataFolder, cacheFolder})
        hash.addData((part + QLatin1Char('\n')).toUtf8());
    const QString name = QStringLiteral("kellora-") + QString::fromLatin1(hash.result().toHex().left(16));
    const QString inFolder = platform::join(runtimeFolder, name, os);
    // A socket's path has room for about a hundred bytes: the name stays short.
    return {inFolder + QStringLiteral(".lock"), os == platform::Os::Windows ? name : inFolder};
}

InstanceNames userInstanceNames() {
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString dataFolder = platform::perUserDataFolder(env, QDir::currentPath());
    const QString cacheFolder = platform::perUserCacheFolder(env, QDir::tempPath());
#ifdef Q_OS_WIN
    const QString user = env.value(QStringLiteral("USERNAME"));
    const QString runtimeFolder = QDir::toNativeSeparators(QDir::tempPath());
#else
    const QString user = QString::number(::getuid());
    // The user's own runtime folder where the session has one; the temp folder (with the user in
    // the name) otherwise.
    QString runtimeFolder = env.value(QStringLiteral("XDG_RUNTIME_DIR"));
    if (runtimeFolder.isEmpty() || !QFileInfo(runtimeFolder).isDir() ||
        !QFileInfo(runtimeFolder).isWritable())
        runtimeFolder = QDir::tempPath();
#endif
    return instanceNames(dataFolder, cacheFolder, user, runtimeFolder);
}

OneInstance::OneInstance(InstanceNames names, QObject* parent)
    : QObject(parent), _names(std::move(names)), _lock(std::make_unique<QLockFile>(_names.lockFile)) {
    // Held for the life of the process, however long: only a lock whose process is gone is stale.
    _lock->setStaleLockTime(0);
}

OneInstance::~OneInstance() = default;

OneInstance::Start OneInstance::start() {
    const QDeadlineTimer deadline(handOverMilliseconds);
    while (true) {
        if (_lock->tryLock(0)) {
            _takeInstance();
            return Start::First;
        }
        if (_lock->error() != QLockFile::LockFailedError) {
            qWarning().noquote() << "No lock for the one instance at" << _names.lockFile
                                 << "; this process runs without one.";
            return Start::First;
        }
        // A lock naming this very process was left by an instance that ended without freeing it,
        // whose process number came round again (after a restart of the system): Qt finds a
        // running Kellora under that number and would wait for it for ever.
        qint64 holder = 0;
        if (_lock->getLockInfo(&holder, nullptr, nullptr) && holder == QCoreApplication::applicationPid() &&
            _lock->removeStaleLockFile())
            continue;
        if (_handOver())
            return Start::HandedOver;
        if (deadline.hasExpired())
            return Start::Unanswered;
        // The holder may be starting and not listen yet, or ending and about to free the lock.
        QThread::msleep(100);
    }
}

void OneInstance::_takeInstance() {
    _server = std::make_unique<QLocalServer>();
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by a process that ended without removing it; no other process can be
    // listening on it while this one holds the lock.
    QLocalServer::removeServer(_names.serverName);
    if (!_server->listen(_names.serverName)) {
        qWarning().noquote() << "A later start cannot reach this instance:" << _server->errorString();
        return;
    }
    connect(_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = _server->nextPendingConnection())
            _answer(socket);
    });
}

bool OneInstance::_handOver() {
    QLocalSocket socket;
    socket.connectToServer(_names.serverName);
    if (!socket.waitForConnected(1000))
        return false;
#ifdef Q_OS_WIN
    // Windows lets a process take the foreground only when the one that has it allows it: this
    // one, just started by the user, does.
    qint64 pid = 0;
    if (_lock->getLockInfo(&pid, nullptr, nullptr) && pid > 0)
        ::AllowSetForegroundWindow(static_cast<DWORD>(pid));
#endif
    socket.write(frontRequest);
    if (!socket.waitForBytesWritten(1000))
        return false;
    // The answer says the window was brought to the front; the start was handed over either way.
    while (socket.bytesAvailable() < frontDone.size() && socket.waitForReadyRead(5000)) {
    }
    return true;
}

void OneInstance::_answer(QLocalSocket* socket) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    const auto read = [this, socket] {
        if (!socket->canReadLine())
            return;
        if (socket->readLine() == frontRequest) {
            _bringToFront();
            socket->write(frontDone);
        }
        socket->disconnectFromServer();
    };
    connect(socket, &QLocalSocket::readyRead, this, read);
    read();
}

void OneInstance::follow(QWindow* window) {
    _window = window;
}

void OneInstance::_bringToFront() {
    if (!_window)
        return;
    _window->setWindowStates(_window->windowStates() & ~Qt::WindowMinimized);
    if (!_window->isVisible())
        _window->show();
    _window->raise();
    _window->requestActivate();
}
