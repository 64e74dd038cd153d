#pragma once
// Readable texts for the error codes of the device library, which this library release does not
// name itself. Each text ends with its code in parentheses, e.g. "Not found (8)".

#include <libimobiledevice/afc.h>
#include <libimobiledevice/lockdown.h>
#include <string>

std::string afcErrorText(afc_error_t code);
std::string lockdownErrorText(lockdownd_error_t code);
// True for the lockdown codes that mean the device has not trusted this computer (yet).
bool isTrustError(lockdownd_error_t code);
// True for the AFC codes that mean the connection itself is gone, not that one request failed.
bool isConnectionLost(afc_error_t code);
