/*
 * Carries the user's light or dark choice from the registry to a window's title bar. An absent
 * value travels through as an empty optional and leaves the window as it is.
 */
#include "title_bar_theme.h"

#include <windows.h>

#include <dwmapi.h>

namespace kellora_host {

namespace {
// Not named in older SDK headers; the value is stable since Windows 10 20H1.
constexpr DWORD immersiveDarkModeAttribute = 20;
} // namespace

std::optional<std::uint32_t> appsUseLightTheme() {
    DWORD value = 0;
    DWORD size = sizeof value;
    const LSTATUS status =
        RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
    // RRF_RT_REG_DWORD makes a value of another type fail as well, so it counts as absent.
    if (status != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

std::optional<bool> darkTitleBarFor(std::optional<std::uint32_t> value) {
    if (!value)
        return std::nullopt;
    return *value == 0;
}

void applyTitleBarTheme(HWND window) {
    const std::optional<bool> dark = darkTitleBarFor(appsUseLightTheme());
    if (!dark)
        return;
    // The attribute is a four-byte BOOL; passing a bool would give the wrong size.
    const BOOL attribute = *dark ? TRUE : FALSE;
    DwmSetWindowAttribute(window, immersiveDarkModeAttribute, &attribute, sizeof attribute);
}

} // namespace kellora_host
