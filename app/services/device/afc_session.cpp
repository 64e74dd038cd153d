/*
 * Runs requests one at a time over a child process kept open between them, as coroutines on the
 * event loop. request() takes the turn, starts a process if none runs, and lets exchange() write
 * one line and wait for the answering one. Process signals and the _patience timer both lead to
 * wake(), which resumes the one coroutine parked in _waitingForOutput; later requests queue in
 * _waitingForTurn. stop() may take _process away during a wait, so the waiting code compares the
 * pointer again when it resumes.
 */
#include "afc_session.h"

#include "failure.h"
#include "process_runner.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <chrono>
#include <utility>

namespace {

// Long enough to carry an export from one item to the next, short enough that the phone is free
// soon after a run.
constexpr auto idleEnd = std::chrono::seconds(5);
constexpr auto attachedCheck = std::chrono::seconds(2);
constexpr auto startTime = std::chrono::milliseconds(30'000);

} // namespace

AfcSession::AfcSession(QString program, QStringList arguments)
    : _program(std::move(program)), _arguments(std::move(arguments)) {
    _idle.setSingleShot(true);
    _idle.setInterval(idleEnd);
    connect(&_idle, &QTimer::timeout, this, &AfcSession::stop);
    _patience.setSingleShot(true);
    _patience.setInterval(attachedCheck);
    connect(&_patience, &QTimer::timeout, this, &AfcSession::wake);
}

void AfcSession::wake() {
    // The slot is emptied before resuming, because the coroutine may park itself there again while
    // it runs.
    if (const std::coroutine_handle<> waiting = std::exchange(_waitingForOutput, {}))
        waiting.resume();
}

void AfcSession::wakeLater() {
    // From the event loop, never inside the process's own signal.
    QMetaObject::invokeMethod(this, &AfcSession::wake, Qt::QueuedConnection);
}

void AfcSession::handOverTurn() {
    _busy = false;
    if (_waitingForTurn.empty())
        return;
    // Set again before the next coroutine is resumed, so a request made in between queues instead
    // of slipping ahead.
    _busy = true;
    const std::coroutine_handle<> next = _waitingForTurn.front();
    _waitingForTurn.pop_front();
    QTimer::singleShot(0, this, [next] { next.resume(); });
}

AfcSession::~AfcSession() {
    stop();
}

void AfcSession::stop() {
    // Closing its input ends an idle session at once; one under way is killed.
    if (_process && _process->state() != QProcess::NotRunning) {
        // With the signals cut, a request parked for output notices the stop when _patience next
        // fires, within about two seconds.
        _process->disconnect(this);
        _process->closeWriteChannel();
        _process->waitForFinished(1000);
    }
    kill();
}

void AfcSession::kill() {
    _idle.stop();
    if (!_process)
        return;
    // Releasing makes _process null at once, so running() is false and a waiting exchange() sees
    // that its process is gone.
    QProcess* process = _process.release();
    process->disconnect(this);
    killProcess(*process);
    // Later: this may run inside one of the process's own signals.
    deleteWhenEnded(process);
}

QCoro::Task<> AfcSession::start() {
    _process = std::make_unique<QProcess>();
    // Reset for each process, because ended() judges neverConnected and cannotRun by whether this
    // one answered.
    _answeredSinceStart = false;
    QProcess& process = *_process;
    connect(&process, &QProcess::stateChanged, this, &AfcSession::wakeLater);
    connect(&process, &QProcess::readyReadStandardOutput, this, &AfcSession::wakeLater);
    connect(&process, &QProcess::finished, this, &AfcSession::wakeLater);
    process.start(_program, _arguments, QIODevice::ReadWrite);
    // Starting gets a finite time; the session itself lives as long as it is used.
    QElapsedTimer starting;
    starting.start();
    while (process.state() == QProcess::Starting && starting.elapsed() < startTime.count()) {
        _patience.start();
        co_await Pause{_waitingForOutput};
        _patience.stop();
        // After a stop() the reference may dangle, so only its address is compared.
        if (_process.get() != &process)
            throw SessionNotStarted(QStringLiteral("Process failed to start: ") + _program);
    }
    // Still Starting here means the 30 seconds ran out.
    if (process.state() == QProcess::Starting || process.error() == QProcess::FailedToStart) {
        const QString reason = process.error() == QProcess::FailedToStart
                                   ? process.errorString()
                                   : QStringLiteral("Process failed to start: ") + _program;
        stop();
        throw SessionNotStarted(reason);
    }
}

QCoro::Task<SessionReply> AfcSession::request(QJsonObject request,
                                              std::function<QCoro::Task<bool>()> stillWanted) {
    if (_busy) {
        // Handed the turn by the request before, which leaves _busy set for this one.
        _waitingForTurn.emplace_back();
        // Pause writes the handle into the slot just queued; nothing runs in between, so back() is
        // still this request's.
        co_await Pause{_waitingForTurn.back()};
    }
    _busy = true;
    _idle.stop();
    SessionReply reply;
    try {
        if (!running()) {
            // Clears away a process that ended while idle before a new one takes its place.
            stop();
            QCoro::Task<> starting = start();
            co_await std::move(starting);
        }
        QCoro::Task<SessionReply> exchanging =
            exchange(QJsonDocument(request).toJson(QJsonDocument::Compact), std::move(stillWanted));
        reply = co_await std::move(exchanging);
    } catch (...) {
        // A failed request must still pass the turn on, or those queued behind it would wait
        // forever.
        handOverTurn();
        throw;
    }
    if (running())
        _idle.start();
    handOverTurn();
    co_return reply;
}

QCoro::Task<SessionReply> AfcSession::exchange(QByteArray line,
                                               std::function<QCoro::Task<bool>()> stillWanted) {
    QProcess* process = _process.get();
    process->write(line + '\n');
    QElapsedTimer sinceCheck;
    sinceCheck.start();
    bool lost = false;
    while (true) {
        if (!_process || _process.get() != process)
            co_return SessionReply{}; // stopped meanwhile
        if (!lost && process->canReadLine()) {
            const QJsonObject answer = QJsonDocument::fromJson(process->readLine()).object();
            // Set for a lost answer too, so a dropped connection does not count as one that was
            // never made.
            _answeredSinceStart = true;
            // After a lost connection the tool ends with the one-shot tool's text and code.
            lost = answer.value(QStringLiteral("lost")).toBool();
            if (!lost)
                co_return SessionReply{SessionReply::Kind::Answered, answer, 0, {}};
        }
        if (process->state() == QProcess::NotRunning)
            co_return ended(SessionReply::Kind::Ended);
        // Process signals can end a pause early, so sinceCheck, not the wake itself, decides when
        // two seconds have passed.
        if (!lost && stillWanted &&
            sinceCheck.elapsed() >= std::chrono::milliseconds(attachedCheck).count()) {
            QCoro::Task<bool> asking = stillWanted();
            const bool wanted = co_await std::move(asking);
            sinceCheck.restart();
            if (!_process || _process.get() != process)
                co_return SessionReply{};
            // An answer or an end that arrived while asking wins over the unwanted verdict; the
            // next round collects it.
            if (!wanted && !process->canReadLine() && process->state() != QProcess::NotRunning) {
                kill();
                co_return SessionReply{SessionReply::Kind::Abandoned, {}, -1, {}};
            }
            continue;
        }
        _patience.start();
        co_await Pause{_waitingForOutput};
        _patience.stop();
    }
}

SessionReply AfcSession::ended(SessionReply::Kind kind) {
    SessionReply reply;
    reply.kind = kind;
    reply.exitCode = _process->exitStatus() == QProcess::NormalExit ? _process->exitCode() : -1;
    reply.standardError = programText(_process->readAllStandardError(), false);
    reply.neverConnected = kind == SessionReply::Kind::Ended && !_answeredSinceStart &&
                           _process->exitStatus() == QProcess::NormalExit && _process->exitCode() != 0;
    // With nothing answered, exit 1 with text gives neverConnected alone, exit 127 gives both
    // flags, and a crash or exit 0 gives cannotRun alone.
    reply.cannotRun = kind == SessionReply::Kind::Ended && !_answeredSinceStart &&
                      !(reply.exitCode == 1 && !reply.standardError.trimmed().isEmpty());
    // Comes last, since it releases the process the fields above are read from.
    stop();
    return reply;
}
