#include "file_times.h"

#include "failure.h"
#include "platform.h"

#include <chrono>
#include <filesystem>
#include <system_error>

namespace file_times {

namespace {

using std::chrono::file_clock;
using std::chrono::milliseconds;
using std::chrono::system_clock;

} // namespace

// std::filesystem takes the path in the system's own form (wide on Windows), so a Unicode folder
// works on both systems; the file clock's epoch differs between the two, which from_sys and
// to_sys take care of.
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

} // namespace file_times
