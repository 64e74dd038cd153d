#include "turn_queue.h"

#include <QCoreApplication>
#include <QMetaObject>

bool TurnQueue::Awaiter::await_ready() noexcept {
    if (_state->taken)
        return false;
    _state->taken = true;
    return true;
}

TurnQueue::Turn::~Turn() {
    if (!_state)
        return; // moved from
    if (_state->waiting.empty()) {
        _state->taken = false;
        return;
    }
    // The turn passes straight to the next waiter (it stays taken), which resumes from the event
    // loop: resuming it here would run it inside the frame of the coroutine now letting go.
    const std::coroutine_handle<> next = _state->waiting.front();
    _state->waiting.pop_front();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [next] { next.resume(); }, Qt::QueuedConnection);
}
