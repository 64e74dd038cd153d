#pragma once
// Runs one child process to its end: started directly with an argument list (no shell), with the
// program's environment and current folder, nothing on standard input, no time limit.

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

struct ProcessOutput {
    int exitCode = -1;
    QString standardOutput;
    QString standardError;
};

// Fails with SystemError carrying the runner's own text when the program cannot be started.
// A program that crashes counts as ending with a non-zero exit code.
QCoro::Task<ProcessOutput> runProcess(QString program, QStringList arguments);
