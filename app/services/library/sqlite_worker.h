#pragma once
// The one thread that runs all SQLite work, in the order it was asked for: a connection is never
// used by two threads at once, not even when close() comes while a query still reads (as when the
// main screen goes away during a list load). Long file work of the snapshot runs there too, off
// the window's thread.

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <functional>
#include <optional>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

namespace sqlite_worker {

QThreadPool* pool();

// What work on the worker gave: its value, or its failure to be rethrown where it is awaited.
template <typename T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr failure;
};

template <typename T> QFuture<Outcome<T>> start(std::function<T()> work) {
    return QtConcurrent::run(pool(), [work = std::move(work)]() {
        Outcome<T> result;
        try {
            result.value = work();
        } catch (...) {
            result.failure = std::current_exception();
        }
        return result;
    });
}

} // namespace sqlite_worker

// Runs work on the SQLite worker and hands back its value, or rethrows its failure here. The future
// is made outside the coroutine and awaited as a named value: g++ 12 mishandles temporaries with
// destructors inside a co_await expression.
template <typename T> QCoro::Task<T> onWorker(std::function<T()> work) {
    QFuture<sqlite_worker::Outcome<T>> future = sqlite_worker::start(std::move(work));
    const sqlite_worker::Outcome<T> outcome = co_await future;
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
    co_return *outcome.value;
}
