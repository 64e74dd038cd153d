#pragma once
// Fixed settings of the application.

namespace settings {

// The store page of Apple's device app, opened by "OBTENER DISPOSITIVOS APPLE".
inline constexpr const char* appleDevicesStoreAddress = "https://apps.microsoft.com/detail/9np83lwlpz9k";

// The device watch: one presence check this often.
inline constexpr int deviceWatchIntervalMs = 2000;

} // namespace settings
