#pragma once
// Where the Kellora window opens: a fixed rectangle in logical units (96 DPI), scaled to the
// physical pixels of the monitor under its origin, and made smaller where that monitor's free area
// (the screen without its task bars) cannot hold it. Plain C++: the Linux host uses it too.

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

// The window rectangle as it opens inside area, the free part of its screen (same units). The
// wanted rectangle when the area holds it with decoration more rows above it (a title bar the
// system draws above the given rectangle; 0 when the rectangle already includes it). Otherwise
// its origin moved into the area where needed, and its size cut, never grown, so that it ends
// margin short of the area's right and bottom edges.
WindowRect fitIntoArea(const WindowRect& wanted, const WindowRect& area, int decoration, int margin);

} // namespace kellora_host
