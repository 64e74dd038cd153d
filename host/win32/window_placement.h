#pragma once
// Where the Kellora window opens: a fixed rectangle in logical units (96 DPI), scaled to the
// physical pixels of the monitor under its origin.

namespace kellora_host {

struct WindowRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

inline constexpr WindowRect initialWindowRect{10, 10, 1280, 720};
inline constexpr unsigned baseDpi = 96;

// Every field times dpi / 96, truncated toward zero: at 144 DPI (10, 10, 1280, 720) becomes
// (15, 15, 1920, 1080), at 120 DPI (12, 12, 1600, 900).
WindowRect scaleToDpi(const WindowRect& logical, unsigned dpi);

} // namespace kellora_host
