#pragma once
// One connection to the device's media area: the device found through usbmuxd, the lockdown
// handshake (pair record, TLS session), the AFC service started and connected. Owns every handle.

#include <libimobiledevice/afc.h>
#include <libimobiledevice/libimobiledevice.h>
#include <optional>
#include <string>

class DeviceConnection {
public:
    // Connects, or prints why not on standard error and answers none.
    static std::optional<DeviceConnection> open(const std::optional<std::string>& udid);

    DeviceConnection(DeviceConnection&& other) noexcept;
    DeviceConnection& operator=(DeviceConnection&&) = delete;
    DeviceConnection(const DeviceConnection&) = delete;
    ~DeviceConnection();

    afc_client_t afc() const { return _afc; }

private:
    DeviceConnection(idevice_t device, afc_client_t afc) : _device(device), _afc(afc) {}

    idevice_t _device = nullptr;
    afc_client_t _afc = nullptr;
};
