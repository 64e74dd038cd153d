/*
 * Computes where the window opens without touching any window; a rectangle is scaled first where
 * needed, then fitted into an area in the same units.
 */
#include "window_placement.h"

#include <algorithm>

namespace kellora_host {

WindowRect scaleToDpi(const WindowRect& logical, unsigned dpi) {
    const double scale = static_cast<double>(dpi) / baseDpi;
    const auto scaled = [scale](int value) { return static_cast<int>(value * scale); };
    return {scaled(logical.x), scaled(logical.y), scaled(logical.width), scaled(logical.height)};
}

WindowRect fitIntoArea(const WindowRect& wanted, const WindowRect& area, int decoration, int margin) {
    const int areaRight = area.x + area.width;
    const int areaBottom = area.y + area.height;
    if (wanted.x >= area.x && wanted.y - decoration >= area.y && wanted.x + wanted.width <= areaRight &&
        wanted.y + wanted.height <= areaBottom)
        return wanted;
    WindowRect fitted = wanted;
    fitted.x = std::max(wanted.x, area.x + margin);
    fitted.y = std::max(wanted.y, area.y + decoration + margin);
    // With margin 10, (10, 10, 1280, 720) in an area of 1366 by 728 at the origin keeps its width
    // and becomes 708 high. The wanted sizes must be at least 1, the lower bound of the clamp.
    fitted.width = std::clamp(areaRight - margin - fitted.x, 1, wanted.width);
    fitted.height = std::clamp(areaBottom - margin - fitted.y, 1, wanted.height);
    return fitted;
}

} // namespace kellora_host
