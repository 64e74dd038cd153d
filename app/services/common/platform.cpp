/*
 * Works out path pieces, messages and per-user folders for a given system, and asks the running
 * system about the executable and about processes. Functions that take an Os branch on its value
 * at run time, with the build's own system as the default, while #ifdef stands where the code
 * needs one system's own calls or types. The folder functions see the environment only through the
 * object passed in. No state is kept between calls.
 */
#include "platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace platform {

Os currentOs() {
#ifdef Q_OS_WIN
    return Os::Windows;
#else
    return Os::Linux;
#endif
}

QString executableSuffix(Os os) {
    return os == Os::Windows ? QStringLiteral(".exe") : QString();
}

QChar separator(Os os) {
    return os == Os::Windows ? QLatin1Char('\\') : QLatin1Char('/');
}

// The separator is added whatever folder ends with: on Linux "/data/" and "x" give "/data//x".
QString join(const QString& folder, const QString& name, Os os) {
    return folder + separator(os) + name;
}

QString toNative(const QString& path, Os os) {
    QString result = path;
    if (os == Os::Windows)
        result.replace(QLatin1Char('/'), QLatin1Char('\\'));
    else
        result.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return result;
}

QString copyMissingText(const QString& deviceFileName, Os os) {
    return QStringLiteral("El archivo ") + deviceFileName +
           (os == Os::Windows ? QStringLiteral(" no apareció en Windows.")
                              : QStringLiteral(" no apareció en la carpeta de destino."));
}

namespace {
// An environment variable counts only when it holds something.
QString variable(const QProcessEnvironment& env, const char* name) {
    const QString value = env.value(QString::fromLatin1(name));
    // Blanks alone count as unset, so the callers go on to their next choice; any other value is
    // returned untrimmed.
    return value.trimmed().isEmpty() ? QString() : value;
}
} // namespace

QString perUserDataFolder(const QProcessEnvironment& env, const QString& currentFolder, Os os) {
    if (os == Os::Windows) {
        if (const QString local = variable(env, "LOCALAPPDATA"); !local.isEmpty())
            return local;
        if (const QString profile = variable(env, "USERPROFILE"); !profile.isEmpty())
            return profile + QStringLiteral("\\AppData\\Local");
        // Every Windows case has returned by here, so the lines below deal with Linux alone.
        return currentFolder + QStringLiteral("\\AppData\\Local");
    }
    if (const QString data = variable(env, "XDG_DATA_HOME"); !data.isEmpty())
        return data;
    if (const QString home = variable(env, "HOME"); !home.isEmpty())
        return home + QStringLiteral("/.local/share");
    return currentFolder + QStringLiteral("/.local/share");
}

QString perUserCacheFolder(const QProcessEnvironment& env, const QString& tempFolder, Os os) {
    if (os == Os::Windows)
        return toNative(tempFolder, os);
    if (const QString cache = variable(env, "XDG_CACHE_HOME"); !cache.isEmpty())
        return cache;
    if (const QString home = variable(env, "HOME"); !home.isEmpty())
        return home + QStringLiteral("/.cache");
#ifdef Q_OS_WIN
    // Reached when a Windows build is asked for the Linux rules: there is no user database to ask
    // there, so the temp folder stands in.
    return tempFolder;
#else
    // No home in the environment: the home the system's user database names for this user.
    if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir && *user->pw_dir)
        return QString::fromLocal8Bit(user->pw_dir) + QStringLiteral("/.cache");
    // Not even that: a folder of this user's own under the temp folder, not the shared one itself.
    return tempFolder + QStringLiteral("/kellora-cache-") + QString::number(::getuid());
#endif
}

QString executableFolder() {
    // The canonical path follows symbolic links, so a program started through a link gets the
    // folder of the real executable, not the link's.
    const QString path = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    return QDir::toNativeSeparators(QFileInfo(path).absolutePath());
}

bool processIsRunning(qint64 pid) {
    // On Linux, kill takes 0 and negative ids as process groups, so such an id would answer for
    // something other than one process.
    if (pid <= 0)
        return false;
#ifdef Q_OS_WIN
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    // A refusal still proves that the process exists; any other error counts as not running.
    if (!process)
        return ::GetLastError() == ERROR_ACCESS_DENIED;
    // Opening it is not proof enough: a process that has ended can still be opened while someone
    // holds a handle to it, so its exit code decides.
    DWORD code = 0;
    const bool running = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    ::CloseHandle(process);
    return running;
#else
    // Signal 0 delivers nothing and only checks the target. EPERM means that the process exists
    // but belongs to another user; errno is read only after kill has failed, when it is fresh.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
#endif
}

std::filesystem::path fileSystemPath(const QString& path) {
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

} // namespace platform
