#include "file_times.h"

#include "failure.h"
#include "platform.h"

#include <chrono>
#include <filesystem>
#include <system_error>
#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace file_times {

namespace {

using std::chrono::file_clock;
using std::chrono::milliseconds;
using std::chrono::system_clock;

} // namespace

#ifdef Q_OS_WIN
// MinGW's std::filesystem reads and sets modification times to the whole second only; Windows
// keeps them to 100 ns, which its own calls reach.
namespace {

// 100-nanosecond intervals between 1601-01-01 (the FILETIME epoch) and 1970-01-01.
constexpr qint64 unixEpochInFileTime = 116444736000000000LL;

QString lastErrorText() {
    const std::error_code error(static_cast<int>(::GetLastError()), std::system_category());
    return QString::fromLocal8Bit(error.message().c_str());
}

} // namespace

void setModificationTime(const QString& path, const QDateTime& moment) {
    if (!moment.isValid())
        return;
    const std::wstring name = platform::fileSystemPath(path).wstring();
    HANDLE file = CreateFileW(name.c_str(), FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw SystemError(lastErrorText() + QStringLiteral(": ") + path);
    const qint64 ticks = moment.toMSecsSinceEpoch() * 10000 + unixEpochInFileTime;
    FILETIME when;
    when.dwLowDateTime = DWORD(quint64(ticks) & 0xFFFFFFFFu);
    when.dwHighDateTime = DWORD(quint64(ticks) >> 32);
    const bool set = SetFileTime(file, nullptr, nullptr, &when);
    const QString reason = set ? QString() : lastErrorText();
    CloseHandle(file);
    if (!set)
        throw SystemError(reason + QStringLiteral(": ") + path);
}

QDateTime modificationTime(const QString& path) {
    const std::wstring name = platform::fileSystemPath(path).wstring();
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &data))
        return {};
    const qint64 ticks =
        qint64((quint64(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime);
    return QDateTime::fromMSecsSinceEpoch((ticks - unixEpochInFileTime) / 10000, Qt::UTC);
}
#else
// std::filesystem takes the path in the system's own form, so a Unicode folder works; the file
// clock's epoch differs from the system clock's, which from_sys and to_sys take care of.
void setModificationTime(const QString& path, const QDateTime& moment) {
    if (!moment.isValid())
        return;
    const system_clock::time_point when{milliseconds(moment.toMSecsSinceEpoch())};
    std::error_code error;
    std::filesystem::last_write_time(platform::fileSystemPath(path), file_clock::from_sys(when), error);
    if (error)
        throw SystemError(QString::fromLocal8Bit(error.message().c_str()) + QStringLiteral(": ") + path);
}

QDateTime modificationTime(const QString& path) {
    std::error_code error;
    const file_clock::time_point when =
        std::filesystem::last_write_time(platform::fileSystemPath(path), error);
    if (error)
        return {};
    const auto sinceEpoch =
        std::chrono::duration_cast<milliseconds>(file_clock::to_sys(when).time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(sinceEpoch.count(), Qt::UTC);
}
#endif

} // namespace file_times
