#pragma once
// A long-lived afcsession process: one connection to the device for many requests, each one JSON
// line out and one JSON line back. Started on the first request, ended after a few idle seconds
// (so that the phone is not held between runs) and started again by the next request.

#include "app_export.h"
#include "failure.h"

#include <QJsonObject>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

struct SessionReply {
    enum class Kind {
        Answered,  // answer holds the session's answer ("ok" true or false)
        Ended,     // the session ended without answering, or ended after a lost connection
        Abandoned, // the device went away while the request waited; the session was ended
    };
    Kind kind = Kind::Ended;
    QJsonObject answer;
    int exitCode = -1;
    QString standardError; // of an ended session: the tool's own text, as the one-shot tool prints it
    // The session ended on its own before it answered anything: it never reached the device (none
    // attached, locked, not trusted), which starting it again would not change.
    bool neverConnected = false;
    // It ended before it answered anything without a word of its own: the tool cannot run here (a
    // library missing, a broken install). It ends with 1 and says why when the device is the
    // reason; ending otherwise (a crash, a loader's code, nothing on standard error) is not its own.
    bool cannotRun = false;
};

// The session tool could not be started at all (not there, not a program); the runner's text.
class SessionNotStarted : public SystemError {
public:
    using SystemError::SystemError;
};

class KELLORA_APP_EXPORT AfcSession : public QObject {
    Q_OBJECT

public:
    AfcSession(QString program, QStringList arguments);
    ~AfcSession() override;
    AfcSession(const AfcSession&) = delete;
    AfcSession& operator=(const AfcSession&) = delete;

    // Sends one request and waits for its answer without a time limit. While waiting, stillWanted
    // is asked every 2 seconds; a false answer ends the session (a device unplugged in the middle
    // of a read can leave the tool waiting). Requests made meanwhile wait their turn. Fails with
    // SessionNotStarted when the program cannot be started.
    QCoro::Task<SessionReply> request(QJsonObject request, std::function<QCoro::Task<bool>()> stillWanted);

    // Ends the process now (a request under way ends as Ended); the next request starts another.
    // An idle session is given a moment to end on its own, then killed; nothing waits on this thread
    // for one that does not end even then.
    void stop();

    bool running() const { return _process && _process->state() != QProcess::NotRunning; }

private:
    // Suspends the coroutine in `slot` until it is resumed from the event loop. (QCoro's signal
    // wait with a time limit breaks when the signal comes twice before it resumes.)
    struct Pause {
        std::coroutine_handle<>& slot;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting) noexcept { slot = waiting; }
        void await_resume() const noexcept {}
    };
    // Resumes the coroutine paused for output, if one is; extra calls do nothing.
    void wake();
    void wakeLater();
    void handOverTurn();

    // Ends the process at once, as stop() does a session that does not end on its own.
    void kill();
    QCoro::Task<> start();
    QCoro::Task<SessionReply> exchange(QByteArray line, std::function<QCoro::Task<bool>()> stillWanted);
    SessionReply ended(SessionReply::Kind kind);

    QString _program;
    QStringList _arguments;
    std::unique_ptr<QProcess> _process;
    QTimer _idle;
    QTimer _patience; // how long the wait for output lasts before the device is looked for
    std::coroutine_handle<> _waitingForOutput;
    std::deque<std::coroutine_handle<>> _waitingForTurn;
    bool _busy = false;
    bool _answeredSinceStart = false;
};
