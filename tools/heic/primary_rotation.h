#pragma once
// The rotation a HEIF file asks for its primary image (its "irot" properties), read from the file's
// own boxes. Knowing it, the converter turns the pixels while it hands them to the compressor,
// instead of letting libheif make a turned copy of the whole decoded image first.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace kellora_heic {

// The counter-clockwise rotation in degrees (0, 90, 180 or 270) of the primary image, from the
// payload of the file's "meta" box (what follows its 8- or 16-byte box header). Nothing when the
// boxes cannot be walked, name no primary image, or the image also carries a mirroring ("imir") or
// a crop ("clap"): libheif then applies its transformations itself.
std::optional<int> primaryRotation(std::span<const std::uint8_t> metaPayload);

// The same, read from a file: its top-level "meta" box is found without reading the media data.
std::optional<int> readPrimaryRotation(const std::filesystem::path& file);

} // namespace kellora_heic
