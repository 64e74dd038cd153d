// Ending a tool's process never waits on this thread without bound: a killed process is given a
// moment, and one still running is deleted only once it has ended, by the event loop.

#include "process_runner.h"

#include <QPointer>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <csignal>

namespace {

QStringList warnings;

void keepWarning(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtWarningMsg)
        warnings << message;
}

QProcess* startedSleep() {
    auto* process = new QProcess;
    process->start(QStringLiteral("sleep"), {QStringLiteral("600")});
    EXPECT_TRUE(process->waitForStarted(30'000));
    return process;
}

} // namespace

TEST(ProcessEnding, AKilledProcessHasEndedWhenTheKillReturns) {
    QProcess* process = startedSleep();
    EXPECT_TRUE(killProcess(*process));
    EXPECT_EQ(process->state(), QProcess::NotRunning);
    EXPECT_EQ(process->exitStatus(), QProcess::CrashExit);
    delete process;
}

// What becomes of a process that does not end when it is killed (a tool stuck in a device call):
// it is neither destroyed nor waited for while it runs, and goes once it has ended.
TEST(ProcessEnding, AProcessStillRunningIsDeletedOnceItEnds) {
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepWarning);
    QProcess* process = startedSleep();
    const qint64 pid = process->processId();
    const QPointer<QProcess> alive(process);
    deleteWhenEnded(process);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive);
    EXPECT_EQ(process->state(), QProcess::Running);

    ::kill(static_cast<pid_t>(pid), SIGKILL);
    EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 30'000));
    qInstallMessageHandler(previous);
    EXPECT_EQ(warnings, QStringList());
}

TEST(ProcessEnding, AnEndedProcessIsDeletedByTheEventLoop) {
    QProcess* process = startedSleep();
    ASSERT_TRUE(killProcess(*process));
    const QPointer<QProcess> alive(process);
    deleteWhenEnded(process);
    EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 30'000));
}
#endif
