#include "upright_rows.h"

namespace kellora_heic {

UprightRows::UprightRows(const std::array<Channel, 3>& channels, int storedWidth, int storedHeight,
                         int rotation) {
    // In stored pixels: the upright top-left pixel, and the steps to its right and downwards.
    // Turning counter-clockwise by 90 degrees puts the stored right edge on top, read from the
    // stored top down; libheif turns by the same rule.
    const std::ptrdiff_t lastX = storedWidth - 1, lastY = storedHeight - 1;
    struct Walk {
        std::ptrdiff_t x, y, acrossX, acrossY, downX, downY;
    };
    Walk walk{0, 0, 1, 0, 0, 1};
    switch (rotation) {
    case 90:
        walk = {lastX, 0, 0, 1, -1, 0};
        break;
    case 180:
        walk = {lastX, lastY, -1, 0, 0, -1};
        break;
    case 270:
        walk = {0, lastY, 0, -1, 1, 0};
        break;
    default:
        break;
    }
    _quarterTurn = rotation == 90 || rotation == 270;
    _width = _quarterTurn ? storedHeight : storedWidth;
    _height = _quarterTurn ? storedWidth : storedHeight;
    for (std::size_t c = 0; c < channels.size(); ++c) {
        const Channel& channel = channels[c];
        _origin[c] = channel.data + walk.x * channel.pixelStep + walk.y * channel.rowStep;
        _across[c] = walk.acrossX * channel.pixelStep + walk.acrossY * channel.rowStep;
        _down[c] = walk.downX * channel.pixelStep + walk.downY * channel.rowStep;
    }
}

void UprightRows::fill(int first, int count, std::uint8_t* const* rows) const {
    if (!_quarterTurn) {
        // Upright rows are stored rows: read each one along.
        for (int k = 0; k < count; ++k) {
            std::uint8_t* out = rows[k];
            for (std::size_t c = 0; c < 3; ++c) {
                const std::uint8_t* in = _origin[c] + std::ptrdiff_t{first + k} * _down[c];
                for (std::ptrdiff_t x = 0; x < _width; ++x)
                    out[3 * x + c] = in[x * _across[c]];
            }
        }
        return;
    }
    // Upright rows are stored columns: the `count` rows are filled together, so that each stored
    // row is read over `count` neighbouring samples at a time rather than one.
    for (std::size_t c = 0; c < 3; ++c) {
        const std::uint8_t* top = _origin[c] + std::ptrdiff_t{first} * _down[c];
        for (std::ptrdiff_t x = 0; x < _width; ++x) {
            const std::uint8_t* in = top + x * _across[c];
            for (int k = 0; k < count; ++k)
                rows[k][3 * x + c] = in[k * _down[c]];
        }
    }
}

} // namespace kellora_heic
