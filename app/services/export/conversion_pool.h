#pragma once
// Runs the HEIC conversions of one export run side by side: at most a fixed number at once, the
// others waiting in the order they came, with a bound on how many downloaded files may wait for a
// converter. The run waits on it for "a conversion ended" without blocking the UI thread.

#include <QObject>
#include <QtGlobal>
#include <coroutine>
#include <deque>
#include <functional>
#include <qcoro/qcorotask.h>

class ConversionPool {
public:
    // A job never fails: whatever it gives, it leaves with its owner before it ends.
    using Job = std::function<QCoro::Task<>()>;

    // capacity: conversions at once (at least 1). Downloaded files waiting for a free slot are
    // bounded by count and by bytes (one file is always let in, however large).
    explicit ConversionPool(int capacity, int waitingFiles = 0, qint64 waitingBytes = 256ll << 20);
    ConversionPool(const ConversionPool&) = delete;
    ConversionPool& operator=(const ConversionPool&) = delete;

    int capacity() const { return _capacity; }
    // Whether one more downloaded file may join the ones waiting.
    bool hasRoom() const;
    // Starts job at once when a slot is free, else queues it; bytes: the size of its file on disk.
    void add(Job job, qint64 bytes);
    // Nothing running and nothing waiting.
    bool idle() const { return _running == 0 && _waiting.empty(); }

    struct EndAwaiter {
        ConversionPool* pool;
        bool await_ready() const noexcept { return pool->idle(); }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { pool->_waiter = waiter; }
        void await_resume() const noexcept {}
    };
    // Resumes, on a later turn of the event loop, once some job has ended; at once when idle.
    // One waiter at a time.
    EndAwaiter jobEnded() { return EndAwaiter{this}; }

private:
    struct Waiting {
        Job job;
        qint64 bytes;
    };
    void start(Job job);
    QCoro::Task<> run(Job job);
    void wakeWaiter();

    int _capacity;
    int _waitingFiles;
    qint64 _waitingBytesLimit;
    int _running = 0;
    std::deque<Waiting> _waiting;
    qint64 _waitingBytes = 0;
    std::coroutine_handle<> _waiter;
    bool _wakePosted = false;
    // Wake-ups go through the event loop, so a job never runs its waiter inside its own frame;
    // a wake-up still queued dies with this object.
    QObject _context;
};
