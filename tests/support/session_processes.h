#pragma once
// The afcsession processes a test started, found by their parent in /proc (Linux), so that a test
// can kill the session in the middle of a run.

#include <QDir>
#include <QList>
#include <QString>
#include <fstream>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace testing_support {

inline QList<pid_t> sessionsOfThisProcess() {
    QList<pid_t> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = static_cast<pid_t>(entry.toInt(&number));
        if (!number)
            continue;
        std::ifstream stat(("/proc/" + entry + "/stat").toStdString());
        std::string pidField, name, state;
        pid_t parent = 0;
        if (stat >> pidField >> name >> state >> parent && parent == getpid() && name == "(afcsession)")
            found << pid;
    }
    return found;
}

} // namespace testing_support
