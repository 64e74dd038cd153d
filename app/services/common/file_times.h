#pragma once
// The modification time of the files Kellora writes: each copy carries the moment its item was
// taken, so a folder sorted by date shows the photos in the order they were taken, on both
// systems.

#include <QDateTime>
#include <QString>

namespace file_times {

// Sets the file's modification time to the moment, to the second or finer as the file system
// keeps it. Fails with the system's own text (SystemError); an invalid moment changes nothing.
void setModificationTime(const QString& path, const QDateTime& moment);

// The file's modification time; invalid when it cannot be read.
QDateTime modificationTime(const QString& path);

} // namespace file_times
