#pragma once
// When a photo was taken, as its EXIF says (DateTimeOriginal with its sub-seconds): what a JPG made
// from a HEIC keeps from it, so that such a JPG can be told from another photo of the same name
// (a camera's own IMG_1234.JPG) without converting again.

#include <QByteArray>
#include <QString>
#include <optional>

namespace exif_capture_time {

// "2023:07:14 18:32:05.123" from the EXIF block (a TIFF structure) inside a JPG or HEIC file's
// bytes: the first one that names a capture time; the sub-seconds part only when the photo has
// one. None when no block names one.
std::optional<QString> fromBytes(const QByteArray& file);

// The same for a file on disk; none when it cannot be read.
std::optional<QString> ofFile(const QString& path);

} // namespace exif_capture_time
