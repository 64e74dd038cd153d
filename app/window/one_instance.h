#pragma once
// One Kellora per user. The first process to start holds the instance's lock for its whole life
// and listens on a local socket; a later start hands over to it (its window comes to the front)
// and ends. The instance is that of the per-user data and cache folders (the transfer history, the
// export manifests, the library snapshot): two starts that would share them meet, two that would
// not (another user; a test with a home of its own) do not.

#include "app_export.h"
#include "platform.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;
class QWindow;

// Where one instance's lock and socket are.
struct InstanceNames {
    QString lockFile;
    QString serverName; // Linux: the socket's path; Windows: the pipe's name
};

// The names of the instance of dataFolder and cacheFolder for user (the user id on Linux, the
// user name on Windows). The lock lies in runtimeFolder (Linux: XDG_RUNTIME_DIR, else the temp
// folder; Windows: the user's temp folder), beside the socket on Linux.
InstanceNames instanceNames(const QString& dataFolder, const QString& cacheFolder, const QString& user,
                            const QString& runtimeFolder, platform::Os os = platform::currentOs());

// The names of this process's instance, from its environment.
InstanceNames userInstanceNames();

class KELLORA_APP_EXPORT OneInstance : public QObject {
    Q_OBJECT

public:
    enum class Start {
        First,      // this process is the instance
        HandedOver, // another process is; it was asked to bring its window to the front
        Unanswered, // another process holds the instance and did not answer
    };

    explicit OneInstance(InstanceNames names, QObject* parent = nullptr);
    ~OneInstance() override;

    // Takes the instance, or hands over to the process that holds it. Waits a few seconds at most
    // (for an instance that is still starting). A lock that cannot be made at all (no folder for
    // it) leaves this process to run as the first.
    Start start();

    // From now on, every later start brings window to the front.
    void follow(QWindow* window);

private:
    void _takeInstance();
    bool _handOver();
    void _answer(QLocalSocket* socket);
    void _bringToFront();

    InstanceNames _names;
    std::unique_ptr<QLockFile> _lock;
    std::unique_ptr<QLocalServer> _server;
    QPointer<QWindow> _window;
};
