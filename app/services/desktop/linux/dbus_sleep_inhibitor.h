#pragma once
// Keeps the computer from going to sleep on its own while any export runs, through the
// desktop's inhibit services where they are present: logind's sleep and idle lock on the system
// bus (held as a file descriptor) and the screen saver's inhibit cookie on the session bus. Where
// neither answers, nothing happens. Released the moment the last run ends, in any way; should the
// process die, both services drop the lock with its connection.

#include "run_follower.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QSet>
#include <optional>

class DBusSleepInhibitor : public RunFollower {
public:
    DBusSleepInhibitor(QDBusConnection systemBus, QDBusConnection sessionBus);
    ~DBusSleepInhibitor() override;

    void runStarted(const TransferStart& start) override;
    void runProgressed(const QString&, double) override {}
    void runStopping(const QString&) override {}
    void runEnded(const TransferStart& start, const TransferOutcome& outcome) override;

    // Whether a lock is held (its answer came), for tests.
    bool holdsSleepLock() const { return _sleepLock.has_value(); }
    bool holdsScreenSaverCookie() const { return _cookie.has_value(); }

private:
    void _hold();
    void _release();

    QDBusConnection _systemBus;
    QDBusConnection _sessionBus;
    QObject _replies; // the context of the pending answers; dropping it drops them
    QSet<QString> _runs;
    // Answers that come after the hold they answer was released are released at once.
    int _holdNumber = 0;
    std::optional<QDBusUnixFileDescriptor> _sleepLock;
    std::optional<uint> _cookie;
};
