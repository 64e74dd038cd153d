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

struct ProcessOptions {
    // The child's current folder; empty: this process's own. Handed over through the wide API
    // on Windows, so any folder name works.
    QString workingFolder;
    // How the child's output is decoded: UTF-8 (the converter) or the local 8-bit encoding.
    bool utf8Output = false;
};

// Fails with SystemError carrying the runner's own text when the program cannot be started.
// A program that crashes counts as ending with a non-zero exit code.
QCoro::Task<ProcessOutput> runProcess(QString program, QStringList arguments, ProcessOptions options = {});
