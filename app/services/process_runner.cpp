#include "process_runner.h"

#include "failure.h"

#include <QProcess>
#include <chrono>
#include <qcoro/qcoroprocess.h>

QCoro::Task<ProcessOutput> runProcess(QString program, QStringList arguments) {
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    // Starting gets a finite time; the run itself may take as long as it takes.
    const bool started = co_await qCoro(process).start(program, arguments, QIODevice::ReadOnly, std::chrono::seconds(30));
    if (!started)
        throw SystemError(process.errorString());
    co_await qCoro(process).waitForFinished(-1);
    if (process.state() != QProcess::NotRunning) {
        // The wait itself ended without the process ending; make sure nothing is left behind.
        process.kill();
        process.waitForFinished(-1);
    }
    ProcessOutput output;
    output.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    output.standardOutput = QString::fromLocal8Bit(process.readAllStandardOutput());
    output.standardError = QString::fromLocal8Bit(process.readAllStandardError());
    co_return output;
}
