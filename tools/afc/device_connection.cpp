/*
 * Opens a connection in steps that build on each other: device, lockdown client, service
 * descriptor, AFC client. A step that fails prints its reason, frees the handles still held and
 * answers nullopt. On success the device and AFC handles pass to the returned object, whose
 * destructor releases them.
 */
#include "device_connection.h"

#include "error_texts.h"

#include <cstdio>
#include <libimobiledevice/lockdown.h>

namespace {

constexpr const char* afcService = "com.apple.afc";
constexpr const char* clientLabel = "afcclient";

void printError(const std::string& text) {
    std::fputs(text.c_str(), stderr);
}

} // namespace

std::optional<DeviceConnection> DeviceConnection::open(const std::optional<std::string>& udid) {
    idevice_t device = nullptr;
    // Without a udid the null pointer leaves the choice of device to the library.
    if (idevice_new_with_options(&device, udid ? udid->c_str() : nullptr, IDEVICE_LOOKUP_USBMUX) !=
        IDEVICE_E_SUCCESS) {
        if (udid)
            printError("ERROR: Device " + *udid + " not found!\n");
        else
            printError("No device found. Plug in a device or pass UDID with -u to wait for device to be "
                       "available.\n");
        return std::nullopt;
    }

    lockdownd_client_t lockdown = nullptr;
    const lockdownd_error_t handshake = lockdownd_client_new_with_handshake(device, &lockdown, clientLabel);
    if (handshake != LOCKDOWN_E_SUCCESS) {
        printError("ERROR: Could not connect to lockdownd: " + lockdownErrorText(handshake) + "\n");
        if (isTrustError(handshake))
            printError("Unlock the device and answer 'Trust' when it asks whether to trust this computer, "
                       "then try again.\n");
        idevice_free(device);
        return std::nullopt;
    }

    lockdownd_service_descriptor_t service = nullptr;
    const lockdownd_error_t started = lockdownd_start_service(lockdown, afcService, &service);
    // Freeing the client ends its session; the service connection stands on its own.
    lockdownd_client_free(lockdown);
    // A success code without a descriptor counts as a failure too, and a descriptor handed out
    // beside an error is still freed.
    if (started != LOCKDOWN_E_SUCCESS || !service) {
        printError(std::string("ERROR: Could not start service ") + afcService + ": " +
                   lockdownErrorText(started) + "\n");
        if (service)
            lockdownd_service_descriptor_free(service);
        idevice_free(device);
        return std::nullopt;
    }

    afc_client_t afc = nullptr;
    const afc_error_t connected = afc_client_new(device, service, &afc);
    // Needed only while afc_client_new connects; freeing it ahead of the check covers both
    // outcomes with one call.
    lockdownd_service_descriptor_free(service);
    if (connected != AFC_E_SUCCESS) {
        printError("ERROR: Could not connect to the AFC service: " + afcErrorText(connected) + "\n");
        idevice_free(device);
        return std::nullopt;
    }
    return DeviceConnection(device, afc);
}

DeviceConnection::DeviceConnection(DeviceConnection&& other) noexcept
    : _device(other._device), _afc(other._afc) {
    // Emptying the source keeps its destructor from freeing handles that now belong here. open
    // depends on this: its temporary is moved into the optional and then destroyed.
    other._device = nullptr;
    other._afc = nullptr;
}

DeviceConnection::~DeviceConnection() {
    // Released in reverse order of acquisition, since the AFC client was created on the device
    // handle.
    if (_afc)
        afc_client_free(_afc);
    if (_device)
        idevice_free(_device);
}
