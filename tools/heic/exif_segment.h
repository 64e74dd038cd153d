#pragma once
// The EXIF part of a conversion: placing a HEIF EXIF block into a JPEG stream as an APP1
// segment, and marking the carried pixels as upright.

#include <cstdint>
#include <span>
#include <vector>

namespace kellora_heic {

using Bytes = std::vector<std::uint8_t>;

// Builds finalJpeg as: FF D8, an APP1 segment ("Exif\0\0" and the TIFF bytes of the HEIF EXIF
// block, whose first four bytes give the TIFF header's offset counted from byte 4), then the base
// stream from its third byte. Refuses, leaving finalJpeg untouched, when the base does not begin
// with FF D8, the block is shorter than 6 bytes, the TIFF start lies at or past the block's end,
// or the TIFF bytes do not fit one segment (at most 65527 bytes).
bool insert_exif_segment(std::span<const std::uint8_t> baseJpeg, const Bytes& exif, Bytes& finalJpeg);

// The TIFF bytes inside a JPEG that insert_exif_segment produced (as long as its APP1 length says).
std::span<std::uint8_t> carriedTiff(std::span<std::uint8_t> jpegWithExif);

// Sets the Orientation tag (0x0112) of the first image directory to 1, changing only its two
// value bytes. Answers false and changes nothing when the bytes are not a TIFF structure that can
// be walked or the directory holds no single SHORT Orientation value.
bool resetOrientation(std::span<std::uint8_t> tiff);

} // namespace kellora_heic
