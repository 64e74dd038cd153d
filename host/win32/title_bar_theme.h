#pragma once
// The window's title bar follows the user's choice of light or dark apps.

#include <cstdint>
#include <optional>

using HWND = struct HWND__*;

namespace kellora_host {

// The user's "AppsUseLightTheme" value (HKCU, Personalize key) when it is a REG_DWORD.
std::optional<std::uint32_t> appsUseLightTheme();

// Whether the title bar should be dark for a value of appsUseLightTheme(): dark for 0, light for
// any other value; no choice (the system's default look) when the value is absent.
std::optional<bool> darkTitleBarFor(std::optional<std::uint32_t> appsUseLightTheme);

// Reads the value again and sets the window's immersive dark mode attribute after it; changes
// nothing when the value is absent. Call it after creating the window and whenever the system
// reports that the colours changed (WM_DWMCOLORIZATIONCOLORCHANGED).
void applyTitleBarTheme(HWND window);

} // namespace kellora_host
