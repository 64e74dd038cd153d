/*
 * Holds two independent locks against sleep while at least one run is going. The first run to
 * start asks both buses without waiting, and the answers arrive later through callThen, which
 * stores the descriptor or the cookie. The end of the last run, or the destructor, gives back what
 * is held. _holdNumber moves on at each hold and each release, which lets an answer be matched to
 * the hold that asked for it.
 */
#include "dbus_sleep_inhibitor.h"

#include "dbus_names.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

const QString reason = QStringLiteral("Kellora está copiando fotos y vídeos del iPhone");

// Calls method and hands its answer to onReply, unless context is gone by then.
template <typename Reply>
void callThen(QDBusConnection& bus, const QDBusMessage& method, QObject* context,
              std::function<void(const Reply&)> onReply) {
    // The watcher is a child of context and is destroyed with it, so an answer that comes later
    // calls nothing.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(method), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, onReply = std::move(onReply)] {
                         // Deleted from the event loop, since this runs inside the watcher's own
                         // signal and the next line still reads the answer from it.
                         watcher->deleteLater();
                         onReply(Reply(*watcher));
                     });
}

} // namespace

DBusSleepInhibitor::DBusSleepInhibitor(QDBusConnection systemBus, QDBusConnection sessionBus)
    : _systemBus(std::move(systemBus)), _sessionBus(std::move(sessionBus)) {}

// The callbacks capture this, but they hang on _replies, which goes with the members, so none runs
// on a destroyed object.
DBusSleepInhibitor::~DBusSleepInhibitor() {
    _release();
}

void DBusSleepInhibitor::runStarted(const TransferStart& start) {
    // Read before the insert, which would make the set non-empty. With A and B running, the end of
    // A leaves B in the set and the locks stay.
    const bool first = _runs.isEmpty();
    _runs.insert(start.id);
    if (first)
        _hold();
}

void DBusSleepInhibitor::runEnded(const TransferStart& start, const TransferOutcome&) {
    // An id that is not in the set removes nothing, so a repeated or unknown end does not release
    // anything.
    if (_runs.remove(start.id) && _runs.isEmpty())
        _release();
}

void DBusSleepInhibitor::_hold() {
    // Captured by value in the callbacks. The first hold gets 1 and its release makes the member
    // 2, so a descriptor that arrives with 1 is not kept.
    const int hold = ++_holdNumber;
    if (_systemBus.isConnected()) {
        QDBusMessage inhibit =
            QDBusMessage::createMethodCall(dbus_names::login1Service, dbus_names::login1Path,
                                           dbus_names::login1Manager, QStringLiteral("Inhibit"));
        // What to hold off, who asks, why, and the mode: "block" holds sleep off for as long as
        // the descriptor is open, where "delay" would only put it off briefly.
        inhibit << QStringLiteral("sleep:idle") << QStringLiteral("Kellora") << reason
                << QStringLiteral("block");
        callThen<QDBusPendingReply<QDBusUnixFileDescriptor>>(
            _systemBus, inhibit, &_replies,
            [this, hold](const QDBusPendingReply<QDBusUnixFileDescriptor>& reply) {
                // A late answer's descriptor closes with the reply, which ends its lock.
                if (reply.isValid() && hold == _holdNumber && reply.value().isValid())
                    _sleepLock = reply.value();
            });
    }
    // Asked whatever became of the system bus, so one service can work without the other.
    if (_sessionBus.isConnected()) {
        QDBusMessage inhibit =
            QDBusMessage::createMethodCall(dbus_names::screenSaverService, dbus_names::screenSaverPath,
                                           dbus_names::screenSaverInterface, QStringLiteral("Inhibit"));
        inhibit << QStringLiteral("Kellora") << reason;
        callThen<QDBusPendingReply<uint>>(_sessionBus, inhibit, &_replies,
                                          [this, hold](const QDBusPendingReply<uint>& reply) {
                                              // An error reply, as when no screen saver service is
                                              // there, carries no cookie to keep.
                                              if (!reply.isValid())
                                                  return;
                                              _cookie = reply.value();
                                              if (hold != _holdNumber)
                                                  _release();
                                          });
    }
}

void DBusSleepInhibitor::_release() {
    ++_holdNumber;
    // Dropping the descriptor is the whole release for logind, whereas the screen saver has to be
    // told by a call that names the cookie.
    _sleepLock.reset();
    if (_cookie) {
        QDBusMessage uninhibit =
            QDBusMessage::createMethodCall(dbus_names::screenSaverService, dbus_names::screenSaverPath,
                                           dbus_names::screenSaverInterface, QStringLiteral("UnInhibit"));
        uninhibit << *_cookie;
        _sessionBus.send(uninhibit);
        // Forgotten once sent, so a second release, such as the destructor's after the last run
        // has ended, does not send it again.
        _cookie.reset();
    }
}
