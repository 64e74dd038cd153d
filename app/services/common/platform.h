#pragma once
// The few things that differ between Windows and Linux, as pure functions of the system kind,
// so both rule sets can be checked on either system.

#include <QProcessEnvironment>
#include <QString>

#include <filesystem>

namespace platform {

enum class Os { Windows, Linux };

// The system this build runs on.
Os currentOs();

// ".exe" on Windows, nothing on Linux.
QString executableSuffix(Os os = currentOs());

// The separator used in the paths this program builds: "\" on Windows, "/" on Linux.
QChar separator(Os os = currentOs());

// folder + separator + name.
QString join(const QString& folder, const QString& name, Os os = currentOs());

// A path with every separator turned into the system's own.
QString toNative(const QString& path, Os os = currentOs());

// Why a copy failed whose file is not there after the tool wrote it: "El archivo <name> no apareció
// en Windows." on Windows, "... no apareció en la carpeta de destino." on Linux.
QString copyMissingText(const QString& deviceFileName, Os os = currentOs());

// The per-user folder for data that outlives the program (the transfer manifests live under it).
// Windows: LOCALAPPDATA, else USERPROFILE\AppData\Local, else currentFolder\AppData\Local.
// Linux: XDG_DATA_HOME, else HOME/.local/share, else currentFolder/.local/share.
QString perUserDataFolder(const QProcessEnvironment& env, const QString& currentFolder, Os os = currentOs());

// The per-user folder for caches (the library snapshot lives under it). Windows: the user's temp
// folder. Linux: XDG_CACHE_HOME, else HOME/.cache, never the shared /tmp.
QString perUserCacheFolder(const QProcessEnvironment& env, const QString& tempFolder, Os os = currentOs());

// The folder of the running executable, in the system's own form, fully resolved.
QString executableFolder();

// Whether a process with this id is running (on this machine, for this user or another).
bool processIsRunning(qint64 pid);

// A path as the standard library opens it: wide on Windows, so no character is lost to the ANSI
// code page; the file system's own bytes on Linux.
std::filesystem::path fileSystemPath(const QString& path);

} // namespace platform
