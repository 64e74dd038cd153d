#pragma once
// One run of a command-line tool to its end, with what it printed.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

struct ToolRun {
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;

    bool operator==(const ToolRun&) const = default;
};

// input: what the tool reads on standard input, then its end.
inline ToolRun runTool(const QString& program, const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(-1);
    ToolRun run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.standardOutput = process.readAllStandardOutput();
    run.standardError = process.readAllStandardError();
    return run;
}

inline std::ostream& operator<<(std::ostream& out, const ToolRun& run) {
    return out << "exit " << run.exitCode << ", stdout \"" << run.standardOutput.toStdString()
               << "\", stderr \"" << run.standardError.toStdString() << '"';
}
