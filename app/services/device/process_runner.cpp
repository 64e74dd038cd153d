#include "process_runner.h"

#include "failure.h"

#include <QProcess>
#include <chrono>
#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorosignal.h>

QCoro::Task<ProcessOutput> runProcess(QString program, QStringList arguments, ProcessOptions options) {
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    if (!options.workingFolder.isEmpty())
        process.setWorkingDirectory(options.workingFolder);
    // Starting gets a finite time; the run itself may take as long as it takes. The start is
    // settled by the state change either way: waiting for "started" alone would sit out the whole
    // start time when the program is missing.
    process.start(program, arguments, QIODevice::ReadOnly);
    if (process.state() == QProcess::Starting)
        co_await qCoro(&process, &QProcess::stateChanged, std::chrono::seconds(30));
    if (process.state() == QProcess::Starting) {
        process.kill();
        process.waitForFinished(-1);
        throw SystemError(QStringLiteral("Process failed to start: ") + program);
    }
    if (process.error() == QProcess::FailedToStart)
        throw SystemError(process.errorString());
    co_await qCoro(process).waitForFinished(-1);
    if (process.state() != QProcess::NotRunning) {
        // The wait itself ended without the process ending; make sure nothing is left behind.
        process.kill();
        process.waitForFinished(-1);
    }
    ProcessOutput output;
    output.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    const auto decode = [&options](const QByteArray& bytes) {
        return options.utf8Output ? QString::fromUtf8(bytes) : QString::fromLocal8Bit(bytes);
    };
    output.standardOutput = decode(process.readAllStandardOutput());
    output.standardError = decode(process.readAllStandardError());
    co_return output;
}
