#pragma once
// Waits inside a coroutine for the next emission of a QObject's signal, optionally within a time
// limit. QCoro's own signal wait is not used: Qt still delivers a queued call posted before its
// connection was cut, so a signal that comes twice before the first call is delivered (a frame
// drawn twice while the UI thread is busy, two dialogs answered in one turn) or once more just as
// the time limit ended the wait resumes a coroutine frame that has moved on or is already freed.
// Here every call after the first finds the wait over and does nothing.
//
// The wait resumes from the event loop, never inside the emission. A sender destroyed while the
// coroutine waits leaves it waiting for good, as QCoro's wait does: nothing is resumed inside a
// destructor.

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <coroutine>
#include <memory>
#include <qcoro/qcorotask.h>
#include <utility>

namespace signal_wait {

namespace detail {

// Shared by the wait and every call Qt may still deliver for it.
struct State {
    std::coroutine_handle<> waiting;
    bool over = false;
    bool signalled = false;

    void end(bool bySignal) {
        if (over)
            return;
        over = true;
        signalled = bySignal;
        if (const std::coroutine_handle<> resumed = std::exchange(waiting, {}))
            resumed.resume();
    }
};

template <typename Sender, typename Signal> class Wait {
public:
    Wait(Sender* sender, Signal signal, std::chrono::milliseconds timeout)
        : _sender(sender), _signal(signal), _timeout(timeout) {
        if (!_sender)
            _state->over = true;
    }
    Wait(const Wait&) = delete;
    Wait& operator=(const Wait&) = delete;
    ~Wait() { QObject::disconnect(_connection); }

    // What co_await takes: trivially destructible, so that it is safe as a temporary inside a
    // co_await expression.
    struct Awaiter {
        Wait* wait;
        bool await_ready() const noexcept { return wait->ready(); }
        void await_suspend(std::coroutine_handle<> waiting) { wait->suspend(waiting); }
        bool await_resume() { return wait->resume(); }
    };
    Awaiter operator co_await() { return Awaiter{this}; }

private:
    bool ready() const noexcept { return _state->over; }

    void suspend(std::coroutine_handle<> waiting) {
        _state->waiting = waiting;
        const std::shared_ptr<State> state = _state;
        // Queued, with the sender as context: the call dies with the sender, and runs in the
        // sender's thread even when the signal comes from another (a render thread).
        _connection = QObject::connect(
            _sender.data(), _signal, _sender.data(), [state] { state->end(true); }, Qt::QueuedConnection);
        // A time limit that ends the wait leaves a late signal to find it over, and the other way
        // round; the timer dies with the sender too.
        if (_timeout.count() >= 0)
            QTimer::singleShot(_timeout, _sender.data(), [state] { state->end(false); });
    }

    bool resume() {
        QObject::disconnect(_connection);
        return _state->signalled;
    }

    QPointer<Sender> _sender;
    Signal _signal;
    std::chrono::milliseconds _timeout;
    std::shared_ptr<State> _state = std::make_shared<State>();
    QMetaObject::Connection _connection;
};

} // namespace detail

// True once sender emits signal after this call (the wait listens from the call on, not from the
// co_await); false when the time limit (if not negative) passed first or there is no sender.
template <typename Sender, typename Signal>
QCoro::Task<bool> next(Sender* sender, Signal signal,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(-1)) {
    detail::Wait<Sender, Signal> wait(sender, signal, timeout);
    co_return co_await wait;
}

} // namespace signal_wait
