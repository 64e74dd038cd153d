/*
 * Places a TIFF block into a JPEG stream as its first segment, finds it there again and rewrites
 * its orientation value in place. The span that carriedTiff answers points into the JPEG's own
 * bytes, so resetOrientation changes the stream directly and no length has to be adjusted. Sizes
 * and offsets are checked before the bytes behind them are read, and a refusal is answered as
 * false or an empty span; an empty span given to resetOrientation is again answered with false.
 */
#include "exif_segment.h"

#include <array>

namespace kellora_heic {

namespace {

constexpr std::array<std::uint8_t, 6> exifIdentifier{0x45, 0x78, 0x69, 0x66, 0x00, 0x00};
constexpr std::uint64_t maxSegmentLength = 0xFFFF;
constexpr std::uint16_t orientationTag = 0x0112;
constexpr std::uint16_t tiffShort = 3;

// Reads and writes TIFF integers in the byte order the header names.
class TiffView {
public:
    TiffView(std::span<std::uint8_t> bytes, bool bigEndian) : _bytes(bytes), _bigEndian(bigEndian) {}

    // Subtracts instead of adding offset and length, so a huge offset from the data cannot wrap
    // round and pass. The read and write methods check nothing themselves; callers ask here or
    // test the size first.
    bool holds(std::uint64_t offset, std::uint64_t length) const {
        return offset <= _bytes.size() && length <= _bytes.size() - offset;
    }
    // The bytes 01 12 read as 0x0112 in big-endian order and as 0x1201 in little-endian order.
    std::uint16_t read16(std::size_t at) const {
        return _bigEndian ? static_cast<std::uint16_t>(_bytes[at] << 8 | _bytes[at + 1])
                          : static_cast<std::uint16_t>(_bytes[at + 1] << 8 | _bytes[at]);
    }
    std::uint32_t read32(std::size_t at) const {
        const std::uint32_t high = read16(at), low = read16(at + 2);
        return _bigEndian ? high << 16 | low : low << 16 | high;
    }
    void write16(std::size_t at, std::uint16_t value) {
        const auto high = static_cast<std::uint8_t>(value >> 8), low = static_cast<std::uint8_t>(value);
        _bytes[at] = _bigEndian ? high : low;
        _bytes[at + 1] = _bigEndian ? low : high;
    }

private:
    std::span<std::uint8_t> _bytes;
    bool _bigEndian;
};

} // namespace

bool insert_exif_segment(std::span<const std::uint8_t> baseJpeg, const Bytes& exif, Bytes& finalJpeg) {
    if (baseJpeg.size() < 2 || baseJpeg[0] != 0xFF || baseJpeg[1] != 0xD8)
        return false;
    if (exif.size() < 6)
        return false;
    const std::uint64_t offset = std::uint64_t{exif[0]} << 24 | std::uint64_t{exif[1]} << 16 |
                                 std::uint64_t{exif[2]} << 8 | std::uint64_t{exif[3]};
    // Computed in 64 bits, so even an offset of 0xFFFFFFFF cannot wrap when 4 is added.
    const std::uint64_t tiffStart = 4 + offset;
    if (tiffStart >= exif.size())
        return false;
    const std::uint64_t tiffSize = exif.size() - tiffStart;
    // An APP1 length counts its own two bytes and the identifier but not the marker: 100 TIFF
    // bytes give 108, written as 00 6C.
    const std::uint64_t segmentLength = tiffSize + exifIdentifier.size() + 2;
    if (segmentLength > maxSegmentLength)
        return false;

    // Nothing is written before this point, which is what leaves finalJpeg untouched on a refusal.
    finalJpeg.clear();
    finalJpeg.reserve(baseJpeg.size() + tiffSize + 10);
    finalJpeg.insert(finalJpeg.end(), {0xFF, 0xD8, 0xFF, 0xE1, static_cast<std::uint8_t>(segmentLength >> 8),
                                       static_cast<std::uint8_t>(segmentLength & 0xFF)});
    finalJpeg.insert(finalJpeg.end(), exifIdentifier.begin(), exifIdentifier.end());
    finalJpeg.insert(finalJpeg.end(), exif.begin() + static_cast<std::ptrdiff_t>(tiffStart), exif.end());
    // The base's own FF D8 is skipped because the new one already stands in front.
    finalJpeg.insert(finalJpeg.end(), baseJpeg.begin() + 2, baseJpeg.end());
    return true;
}

std::span<std::uint8_t> carriedTiff(std::span<std::uint8_t> jpegWithExif) {
    const std::size_t headerSize = 2 + 2 + 2 + exifIdentifier.size();
    if (jpegWithExif.size() < headerSize)
        return {};
    const std::size_t segmentLength = std::size_t{jpegWithExif[4]} << 8 | jpegWithExif[5];
    // Wraps to a huge value for a length below 8, but the first half of the next test rejects that
    // case before the result counts.
    const std::size_t tiffSize = segmentLength - 2 - exifIdentifier.size();
    if (segmentLength < 2 + exifIdentifier.size() || tiffSize > jpegWithExif.size() - headerSize)
        return {};
    return jpegWithExif.subspan(headerSize, tiffSize);
}

bool resetOrientation(std::span<std::uint8_t> tiff) {
    if (tiff.size() < 8)
        return false;
    bool bigEndian = false;
    if (tiff[0] == 'M' && tiff[1] == 'M')
        bigEndian = true;
    else if (tiff[0] != 'I' || tiff[1] != 'I')
        return false;
    TiffView view(tiff, bigEndian);
    if (view.read16(2) != 42)
        return false;

    const std::uint64_t directory = view.read32(4);
    if (!view.holds(directory, 2))
        return false;
    const std::uint64_t entries = view.read16(directory);
    // Checks the whole table at once, so the loop needs no check of its own. With the directory at
    // 8, the entries start at 10, 22, 34 and so on.
    if (!view.holds(directory + 2, entries * 12))
        return false;
    for (std::uint64_t i = 0; i < entries; ++i) {
        const std::size_t entry = directory + 2 + i * 12;
        if (view.read16(entry) != orientationTag)
            continue;
        // Type and count must match because the write below relies on the value standing inside
        // the entry itself.
        if (view.read16(entry + 2) != tiffShort || view.read32(entry + 4) != 1)
            return false;
        // A single SHORT fills the first two bytes of the four-byte value field, in either byte
        // order; the other two stay as they are.
        view.write16(entry + 8, 1);
        return true;
    }
    return false;
}

} // namespace kellora_heic
