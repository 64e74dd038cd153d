#pragma once
// Runs one child process to its end: started directly with an argument list (no shell), with the
// program's environment and current folder, nothing on standard input, no time limit.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

struct ProcessOutput {
    int exitCode = -1;
    QString standardOutput;
    QString standardError;
    bool abandoned = false; // ended by the runner because stillWanted answered false
};

// What a program wrote as text, decoded as UTF-8 or the local 8-bit encoding. A Windows program
// writing text in text mode (the device tools, the converter) ends its lines with CR LF; readers
// of tool output see "\n" on both systems, so no failure text carries a stray carriage return.
QString programText(const QByteArray& written, bool utf8);

struct ProcessOptions {
    // The child's current folder; empty: this process's own. Handed over through the wide API
    // on Windows, so any folder name works.
    QString workingFolder;
    // How the child's output is decoded: UTF-8 (the converter) or the local 8-bit encoding.
    bool utf8Output = false;
    // Asked every couple of seconds while the child runs (not at all for a quick one); a false
    // answer ends the child and the output says it was abandoned. Empty: the child runs to its
    // own end. It must not be a lambda coroutine: a plain function returning a task.
    std::function<QCoro::Task<bool>()> stillWanted;
};

// Fails with SystemError carrying the runner's own text when the program cannot be started.
// A program that crashes counts as ending with a non-zero exit code.
QCoro::Task<ProcessOutput> runProcess(QString program, QStringList arguments, ProcessOptions options = {});

class QProcess;

// Kills process and waits a moment for its end, never longer: a tool stuck in a device call (a
// USB transfer that does not return) may end only much later. True when it ended.
bool killProcess(QProcess& process);
// Deletes a process on the heap with no parent from the event loop: at once when it has ended,
// else once it ends. Nothing waits for it meanwhile (QProcess's destructor would, up to 30 s);
// one still running when this program exits is left to the system.
void deleteWhenEnded(QProcess* process);
