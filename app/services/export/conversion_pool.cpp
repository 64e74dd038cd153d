/*
 * Keeps up to a fixed number of conversion coroutines going, with a first-in, first-out queue
 * behind them. The end of a job frees its slot, starts the next queued one and posts a wake-up for
 * the coroutine suspended on jobEnded. There is no lock, so the calls and the ends of jobs must
 * share one thread.
 */
#include "conversion_pool.h"

#include <QMetaObject>
#include <algorithm>
#include <utility>

ConversionPool::ConversionPool(int capacity, int waitingFiles, qint64 waitingBytes)
    : _capacity(std::max(1, capacity)),
      _waitingFiles(waitingFiles > 0 ? waitingFiles : std::max(2, _capacity)),
      _waitingBytesLimit(waitingBytes) {}

bool ConversionPool::hasRoom() const {
    if (_running < _capacity || _waiting.empty())
        return true;
    return static_cast<int>(_waiting.size()) < _waitingFiles && _waitingBytes < _waitingBytesLimit;
}

void ConversionPool::add(Job job, qint64 bytes) {
    if (_running < _capacity) {
        start(std::move(job));
        return;
    }
    // Nothing is refused here: the bounds hold only if the caller asks hasRoom first.
    _waitingBytes += bytes;
    _waiting.push_back({std::move(job), bytes});
}

void ConversionPool::start(Job job) {
    ++_running;
    // The task object may go: a QCoro task runs to its end on its own, and a job never fails.
    run(std::move(job));
}

QCoro::Task<> ConversionPool::run(Job job) {
    co_await job();
    --_running;
    if (!_waiting.empty()) {
        Waiting next = std::move(_waiting.front());
        _waiting.pop_front();
        _waitingBytes -= next.bytes;
        start(std::move(next.job));
    }
    wakeWaiter();
}

void ConversionPool::wakeWaiter() {
    // Jobs that end before the event loop turns share one wake-up.
    if (!_waiter || _wakePosted)
        return;
    _wakePosted = true;
    QMetaObject::invokeMethod(
        &_context,
        [this] {
            _wakePosted = false;
            // Cleared before resuming, since the waiter may await jobEnded again and store a new
            // handle.
            if (const std::coroutine_handle<> waiter = std::exchange(_waiter, nullptr))
                waiter.resume();
        },
        Qt::QueuedConnection);
}
