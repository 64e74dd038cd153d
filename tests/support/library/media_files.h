#pragma once
// Small but real media files as a camera roll holds them: HEIC and JPEG photos carrying EXIF,
// PNG screenshots and QuickTime movies. Each builder returns the whole file.

#include <cstdint>
#include <string>
#include <vector>

namespace library_generator {

using Bytes = std::vector<std::uint8_t>;

struct PhotoDescription {
    int width = 64;
    int height = 48;
    std::uint32_t seed = 1;                               // picks the picture, so files differ
    std::string make = "Apple";                           // EXIF Make
    std::string model = "iPhone 15 Pro";                  // EXIF Model
    std::string dateTimeOriginal = "2023:07:14 18:32:05"; // EXIF DateTimeOriginal
};

// An EXIF block (a big-endian TIFF structure, without the "Exif\0\0" prefix) with Make, Model,
// Orientation, DateTime, and in its Exif IFD DateTimeOriginal and the pixel size.
Bytes exifBlock(const PhotoDescription& photo);

// HEVC-coded HEIC through libheif, with the EXIF block. Throws std::runtime_error on failure.
Bytes heicPhoto(const PhotoDescription& photo);
// JPEG through TurboJPEG, with the EXIF block in APP1 right after the start marker.
Bytes jpegPhoto(const PhotoDescription& photo);
// An uncompressed-deflate PNG with a text comment.
Bytes pngImage(const PhotoDescription& photo, const std::string& comment);
// A QuickTime file: ftyp, wide, mdat with the given payload, moov with a movie header.
Bytes quickTimeMovie(std::uint32_t seed, const std::string& payload);

// Copies that differ from the template by a marker the decoders skip.
Bytes withHeifMarker(const Bytes& heif, const std::string& marker); // a trailing 'free' box
Bytes withJpegMarker(const Bytes& jpeg, const std::string& marker); // a COM segment after APP1

} // namespace library_generator
