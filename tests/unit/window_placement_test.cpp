#include "window_placement.h"

#include <gtest/gtest.h>

using kellora_host::fitIntoArea;
using kellora_host::WindowRect;

namespace {
void PrintTo(const WindowRect& rect, std::ostream* out) {
    *out << "(" << rect.x << ", " << rect.y << ", " << rect.width << " x " << rect.height << ")";
}
} // namespace

namespace kellora_host {
using ::PrintTo;
} // namespace kellora_host

// The window keeps its place and size wherever the screen holds it, and shrinks to the free area
// (logical units) of small or highly scaled screens, so its buttons stay on the screen.
TEST(WindowPlacement, FitsTheWindowIntoTheFreeAreaOfItsScreen) {
    const WindowRect wanted{10, 10, 1280, 720};
    const struct {
        const char* what;
        WindowRect area;
        int decoration;
        WindowRect expected;
    } cases[]{
        {"a large screen holds it as wanted", {0, 0, 2560, 1440}, 0, {10, 10, 1280, 720}},
        {"exactly held, title bar inside the rectangle", {10, 10, 1280, 720}, 0, {10, 10, 1280, 720}},
        {"1400x900 at 150 %", {0, 0, 933, 600}, 0, {10, 10, 913, 580}},
        {"1366x768 at 125 % with a task bar and a title bar", {0, 0, 1092, 583}, 30, {10, 40, 1072, 533}},
        {"1400x900 at 200 %", {0, 0, 700, 450}, 0, {10, 10, 680, 430}},
        {"a panel across the top", {0, 32, 1920, 1048}, 0, {10, 42, 1280, 720}},
        {"a panel on the left", {64, 0, 1856, 1080}, 0, {74, 10, 1280, 720}},
        {"the title bar would leave the top", {0, 0, 1920, 1080}, 30, {10, 40, 1280, 720}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fitIntoArea(wanted, c.area, c.decoration, 10), c.expected);
    }
}

TEST(WindowPlacement, NeverGrowsNorVanishes) {
    EXPECT_EQ(fitIntoArea({10, 10, 300, 200}, {0, 0, 4000, 3000}, 0, 10), (WindowRect{10, 10, 300, 200}));
    const WindowRect tiny = fitIntoArea({10, 10, 1280, 720}, {0, 0, 15, 15}, 0, 10);
    EXPECT_GE(tiny.width, 1);
    EXPECT_GE(tiny.height, 1);
}
