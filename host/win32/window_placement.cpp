#include "window_placement.h"

namespace kellora_host {

WindowRect scaleToDpi(const WindowRect& logical, unsigned dpi) {
    const double scale = static_cast<double>(dpi) / baseDpi;
    const auto scaled = [scale](int value) { return static_cast<int>(value * scale); };
    return {scaled(logical.x), scaled(logical.y), scaled(logical.width), scaled(logical.height)};
}

} // namespace kellora_host
