// A coroutine's wait for a signal ends once, by the first signal or by its time limit, and the
// calls Qt still delivers after that (a signal that came twice before the first was delivered, a
// signal just after the time limit) find the wait over even when the waiting coroutine has ended
// and its frame is freed. Built with AddressSanitizer, a late call into a freed frame fails here.

#include "signal_wait.h"

#include <QCoreApplication>
#include <QObject>
#include <chrono>
#include <gtest/gtest.h>
#include <optional>

namespace {

using std::chrono::milliseconds;

// A coroutine that does nothing but wait, so that its frame is freed as soon as the wait ends.
QCoro::Task<> waitOnce(QObject* sender, milliseconds timeout, std::optional<bool>* signalled, int* ends) {
    QCoro::Task<bool> waiting = signal_wait::next(sender, &QObject::objectNameChanged, timeout);
    *signalled = co_await std::move(waiting);
    ++*ends;
}

// Every call Qt has queued is delivered, also those queued by earlier deliveries.
void deliverQueuedCalls() {
    for (int round = 0; round < 4; ++round)
        QCoreApplication::processEvents();
}

TEST(SignalWait, EndsOnceHoweverTheSignalsAndTheTimeLimitMeet) {
    struct Case {
        const char* name;
        milliseconds timeout;
        int emissions; // emitted at once after the wait began, before the event loop runs
        bool signalled;
    };
    const Case cases[] = {
        {"one signal", milliseconds(-1), 1, true},
        {"two signals before the first is delivered", milliseconds(-1), 2, true},
        {"three signals, with a time limit", milliseconds(60'000), 3, true},
        {"a signal just after the time limit ended the wait", milliseconds(0), 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QObject sender;
        std::optional<bool> signalled;
        int ends = 0;
        QCoro::Task<> waiting = waitOnce(&sender, c.timeout, &signalled, &ends);
        for (int i = 0; i < c.emissions; ++i)
            sender.setObjectName(QStringLiteral("name %1").arg(i));
        deliverQueuedCalls();
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(signalled, c.signalled);
        // The same sender waited on again: only signals after the new wait began count.
        std::optional<bool> again;
        int endsAgain = 0;
        QCoro::Task<> waitingAgain = waitOnce(&sender, milliseconds(-1), &again, &endsAgain);
        deliverQueuedCalls();
        EXPECT_EQ(endsAgain, 0);
        sender.setObjectName(QStringLiteral("again"));
        deliverQueuedCalls();
        EXPECT_EQ(again, std::optional<bool>(true));
        EXPECT_EQ(ends, 1);
    }
}

TEST(SignalWait, WithoutASenderEndsAtOnceUnsignalled) {
    std::optional<bool> signalled;
    int ends = 0;
    QCoro::Task<> waiting = waitOnce(nullptr, milliseconds(-1), &signalled, &ends);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(signalled, std::optional<bool>(false));
}

// A sender destroyed while a coroutine waits on it resumes nothing, neither then nor later by a
// call queued before it went.
TEST(SignalWait, ASenderDestroyedMidWaitResumesNothing) {
    std::optional<bool> signalled;
    int ends = 0;
    auto* sender = new QObject;
    QCoro::Task<> waiting = waitOnce(sender, milliseconds(0), &signalled, &ends);
    sender->setObjectName(QStringLiteral("queued"));
    delete sender;
    deliverQueuedCalls();
    EXPECT_EQ(ends, 0);
}

} // namespace
