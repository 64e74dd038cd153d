#pragma once
// Reads a device file's size and modification time from what `afcclient info` printed.

#include <QString>
#include <optional>

struct FileSizeAndTime {
    qint64 size = -1;
    qint64 mtime = -1;
};

// Accepts the JSON that current tools print ("st_size": 123, with or without quotes around the
// number) and the plain "st_size: 123" lines of older tool builds. None when either member is
// missing or its digits do not fit 64 bits.
std::optional<FileSizeAndTime> sizeAndTimeFromInfo(const QString& output);
