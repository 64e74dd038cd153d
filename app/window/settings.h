#pragma once
// Fixed settings of the application.

namespace settings {

// The store page of Apple's device app, opened by "Obtener Dispositivos Apple" on Windows.
inline constexpr const char* appleDevicesStoreAddress = "https://apps.microsoft.com/detail/9np83lwlpz9k";

// A press of the export button that turned into "Cancelar transferencia" is taken as a cancel only
// this long after the run started: sooner, it is the second click of the press that started it.
inline constexpr int cancelGuardMs = 500;

} // namespace settings
