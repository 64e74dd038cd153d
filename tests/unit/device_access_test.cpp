#include "device_access.h"

#include <gtest/gtest.h>

// The refusals as libimobiledevice 1.4's afcclient and our own tools/afc print them, and texts
// that only look alike.
TEST(DeviceAccess, RecognisedFromBothToolsTexts) {
    struct Case {
        const char* text;
        DeviceAccess expected;
    };
    const Case cases[] = {
        // libimobiledevice 1.4.0's afcclient
        {"ERROR: Could not connect to lockdownd: Pairing dialog response pending (-19)\n",
         DeviceAccess::Untrusted},
        {"ERROR: Could not connect to lockdownd: User denied pairing (-18)\n", DeviceAccess::Untrusted},
        {"ERROR: Could not connect to lockdownd: Invalid HostID (-21)\n", DeviceAccess::Untrusted},
        {"ERROR: Could not connect to lockdownd: Password protected (-17)\n", DeviceAccess::Locked},
        // tools/afc, with its hint on the next line
        {"ERROR: Could not connect to lockdownd: Waiting for the user to trust this computer (-19)\nUnlock "
         "the "
         "device and answer 'Trust' when it asks whether to trust this computer, then try again.\n",
         DeviceAccess::Untrusted},
        {"ERROR: Could not connect to lockdownd: The device is locked with a passcode (-17)\n",
         DeviceAccess::Locked},
        {"ERROR: Could not connect to lockdownd: Missing pair record (-29)\r\n", DeviceAccess::Untrusted},
        // as a failure text carries it
        {"Error descargando /PhotoData/Photos.sqlite: ERROR: Could not connect to lockdownd: "
         "Pairing dialog response pending (-19)",
         DeviceAccess::Untrusted},
        // other failures of the same kind are not refusals
        {"ERROR: Could not connect to lockdownd: MUX error (-8)\n", DeviceAccess::Open},
        {"ERROR: Could not connect to lockdownd: Receive timeout (-7)\n", DeviceAccess::Open},
        {"No device found. Plug in a device or pass UDID with -u to wait for device to be available.\n",
         DeviceAccess::Open},
        {"Error: Failed to read from file '/DCIM/100APPLE/IMG_0001.HEIC': Not found (8)\n",
         DeviceAccess::Open},
        // a code that is not on the refusal's own line does not count
        {"ERROR: Could not connect to lockdownd: something\nPassword protected (-17)\n", DeviceAccess::Open},
        {"", DeviceAccess::Open},
    };
    for (const Case& c : cases)
        EXPECT_EQ(deviceAccessIn(QString::fromUtf8(c.text)), c.expected) << c.text;
}
