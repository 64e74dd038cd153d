#pragma once
// Compresses the upright picture into a JPEG stream in memory with libjpeg, taking its rows a
// stripe at a time, and carries the photo's ICC colour profile into APP2 segments.

#include "exif_segment.h"
#include "upright_rows.h"

#include <memory>
#include <span>
#include <string>

namespace kellora_heic {

// A compressed stream. Its storage is sized generously up front but left uninitialised, so only
// the pages the compressor writes become resident memory.
struct JpegStream {
    std::unique_ptr<std::uint8_t[]> storage;
    std::size_t capacity = 0;
    std::size_t size = 0;
    std::span<const std::uint8_t> bytes() const { return {storage.get(), size}; }
};

// The converter's settings: quality 92, 4:2:0 chroma, libjpeg's fast integer DCT, a JFIF APP0
// segment; then, when iccProfile is not empty, the profile byte for byte in "ICC_PROFILE" APP2
// segments. Answers false with libjpeg's own text in `error` when compression fails.
bool compressJpeg(const UprightRows& picture, std::span<const std::uint8_t> iccProfile, JpegStream& jpeg,
                  std::string& error);

} // namespace kellora_heic
