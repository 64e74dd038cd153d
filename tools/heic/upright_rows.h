#pragma once
// The rows of the upright picture as the compressor takes them (interleaved 8-bit RGB), read
// straight from the decoded channels through the image's rotation: the turned picture is never
// held whole, only the few rows the compressor asks for at a time.

#include <array>
#include <cstddef>
#include <cstdint>

namespace kellora_heic {

// One colour channel of the decoded picture, as stored: the sample of pixel (x, y) lies at
// data + x * pixelStep + y * rowStep (a planar channel has pixelStep 1, an interleaved one 3).
struct Channel {
    const std::uint8_t* data = nullptr;
    std::ptrdiff_t pixelStep = 1;
    std::ptrdiff_t rowStep = 0;
};

class UprightRows {
public:
    // channels: red, green, blue of a stored picture of storedWidth x storedHeight pixels, shown
    // turned counter-clockwise by `rotation` degrees (0, 90, 180 or 270).
    UprightRows(const std::array<Channel, 3>& channels, int storedWidth, int storedHeight, int rotation);

    // Keeps only the top-left width x height pixels of the upright picture; the caller makes sure
    // they lie inside it.
    void cropTo(int width, int height) {
        _width = width;
        _height = height;
    }

    int width() const { return _width; }
    int height() const { return _height; }

    // Writes `count` upright rows from `first` on, each width() x 3 bytes, to rows[0..count).
    void fill(int first, int count, std::uint8_t* const* rows) const;

private:
    // Where the upright picture's top-left sample of each channel lies, and how far the next one
    // to the right and the next one below are, in bytes.
    std::array<const std::uint8_t*, 3> _origin{};
    std::array<std::ptrdiff_t, 3> _across{};
    std::array<std::ptrdiff_t, 3> _down{};
    int _width = 0;
    int _height = 0;
    bool _quarterTurn = false;
};

} // namespace kellora_heic
