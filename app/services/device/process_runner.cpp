#include "process_runner.h"

#include "failure.h"
#include "signal_wait.h"

#include <QProcess>
#include <chrono>
#include <qcoro/qcoroprocess.h>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

bool killProcess(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return true;
    process.kill();
    return process.waitForFinished(1000);
}

void deleteWhenEnded(QProcess* process) {
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
}

namespace {
// Owns the process of one run. A run that goes before its process ended (the program closing in
// the middle of it) kills it; deleted with the run once it has ended, else left to end on its own.
struct EndedProcessDeleter {
    void operator()(QProcess* process) const {
        if (killProcess(*process))
            delete process;
        else
            deleteWhenEnded(process);
    }
};
} // namespace

QCoro::Task<ProcessOutput> runProcess(QString program, QStringList arguments, ProcessOptions options) {
    const std::unique_ptr<QProcess, EndedProcessDeleter> owned(new QProcess);
    QProcess& process = *owned;
    process.setStandardInputFile(QProcess::nullDevice());
    if (!options.workingFolder.isEmpty())
        process.setWorkingDirectory(options.workingFolder);
#ifdef Q_OS_WIN
    // Without a console of its own and in a process group of its own: the stock afcclient sends
    // Ctrl+C to its console when the device is unplugged, which would otherwise end Kellora too
    // when it was started from a console.
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* arguments) {
        arguments->flags |= CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP;
    });
#endif
    // Starting gets a finite time; the run itself may take as long as it takes. The start is
    // settled by the state change either way: waiting for "started" alone would sit out the whole
    // start time when the program is missing.
    process.start(program, arguments, QIODevice::ReadOnly);
    if (process.state() == QProcess::Starting) {
        QCoro::Task<bool> started =
            signal_wait::next(&process, &QProcess::stateChanged, std::chrono::seconds(30));
        co_await std::move(started);
    }
    if (process.state() == QProcess::Starting) {
        killProcess(process);
        throw SystemError(QStringLiteral("Process failed to start: ") + program);
    }
    if (process.error() == QProcess::FailedToStart)
        throw SystemError(process.errorString());
    bool abandoned = false;
    if (options.stillWanted) {
        // In slices, so that a child waiting for something that will never come (a tool told to
        // wait for a device that was unplugged) is ended; the run as a whole has no time limit.
        auto slice = std::chrono::milliseconds(500);
        while (process.state() != QProcess::NotRunning) {
            QCoro::Task<bool> waiting = qCoro(process).waitForFinished(slice);
            if (co_await std::move(waiting))
                break;
            slice = std::chrono::seconds(2);
            QCoro::Task<bool> asking = options.stillWanted();
            if (!(co_await std::move(asking)) && process.state() != QProcess::NotRunning) {
                abandoned = true;
                break;
            }
        }
    } else {
        co_await qCoro(process).waitForFinished(-1);
    }
    // The wait ended without the process ending (abandoned): it is ended here, or, when it does not
    // end at once, left to end on its own and counted as failed.
    const bool ended = killProcess(process);
    ProcessOutput output;
    output.abandoned = abandoned;
    output.exitCode = ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    output.standardOutput = programText(process.readAllStandardOutput(), options.utf8Output);
    output.standardError = programText(process.readAllStandardError(), options.utf8Output);
    co_return output;
}

QString programText(const QByteArray& written, bool utf8) {
    QString text = utf8 ? QString::fromUtf8(written) : QString::fromLocal8Bit(written);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}
