/*
 * Translates the codes of the AFC and lockdown calls into text for messages and sorts them into
 * the groups callers act on. Two switches map codes to constant strings, and the public text
 * functions append the number. The two predicates look at the code alone, not at its text:
 * DeviceConnection::open uses isTrustError to decide on an extra hint, and the device requests use
 * isConnectionLost to choose between a lost connection and a single failed request.
 */
#include "error_texts.h"

namespace {

// Answers a string literal on every path, never null, so afcErrorText can build a std::string from
// it unchecked and nobody has to free it.
const char* afcName(afc_error_t code) {
    switch (code) {
    case AFC_E_SUCCESS:
        return "Success";
    // A code the library itself defines, unlike the default below, which catches numbers that have
    // no case.
    case AFC_E_UNKNOWN_ERROR:
        return "Unknown error";
    case AFC_E_OP_HEADER_INVALID:
        return "Invalid packet header";
    case AFC_E_NO_RESOURCES:
        return "Device out of resources";
    case AFC_E_READ_ERROR:
        return "Read error";
    case AFC_E_WRITE_ERROR:
        return "Write error";
    case AFC_E_UNKNOWN_PACKET_TYPE:
        return "Unknown packet type";
    case AFC_E_INVALID_ARG:
        return "Invalid argument";
    case AFC_E_OBJECT_NOT_FOUND:
        return "Not found";
    case AFC_E_OBJECT_IS_DIR:
        return "Is a directory";
    case AFC_E_PERM_DENIED:
        return "Permission denied";
    case AFC_E_SERVICE_NOT_CONNECTED:
        return "Service not connected";
    case AFC_E_OP_TIMEOUT:
        return "Timed out";
    case AFC_E_TOO_MUCH_DATA:
        return "Too much data";
    case AFC_E_END_OF_DATA:
        return "End of data";
    case AFC_E_OP_NOT_SUPPORTED:
        return "Operation not supported";
    case AFC_E_OBJECT_EXISTS:
        return "Already exists";
    case AFC_E_OBJECT_BUSY:
        return "Busy";
    case AFC_E_NO_SPACE_LEFT:
        return "No space left on device";
    case AFC_E_OP_WOULD_BLOCK:
        return "Operation would block";
    case AFC_E_IO_ERROR:
        return "Input/output error";
    case AFC_E_OP_INTERRUPTED:
        return "Interrupted";
    case AFC_E_OP_IN_PROGRESS:
        return "Operation in progress";
    case AFC_E_INTERNAL_ERROR:
        return "Internal error";
    case AFC_E_MUX_ERROR:
        return "MUX error";
    case AFC_E_NO_MEM:
        return "Out of memory";
    case AFC_E_NOT_ENOUGH_DATA:
        return "Not enough data";
    case AFC_E_DIR_NOT_EMPTY:
        return "Directory not empty";
    // The number still gets through for such a code: 99 becomes "Unknown AFC error (99)".
    default:
        return "Unknown AFC error";
    }
}

// Separate from afcName because the two enums number their errors independently; a code makes
// sense only in the function for its own type.
const char* lockdownName(lockdownd_error_t code) {
    switch (code) {
    // This text can reach the user: open also reports a service start that succeeded without a
    // descriptor, and the message then ends in "Success (0)".
    case LOCKDOWN_E_SUCCESS:
        return "Success";
    case LOCKDOWN_E_INVALID_ARG:
        return "Invalid argument";
    case LOCKDOWN_E_INVALID_CONF:
        return "Invalid configuration";
    case LOCKDOWN_E_PLIST_ERROR:
        return "Property list error";
    case LOCKDOWN_E_PAIRING_FAILED:
        return "Pairing failed";
    case LOCKDOWN_E_SSL_ERROR:
        return "SSL error";
    case LOCKDOWN_E_DICT_ERROR:
        return "Invalid dictionary";
    case LOCKDOWN_E_RECEIVE_TIMEOUT:
        return "Receive timeout";
    case LOCKDOWN_E_MUX_ERROR:
        return "MUX error";
    case LOCKDOWN_E_NO_RUNNING_SESSION:
        return "No running session";
    case LOCKDOWN_E_INVALID_RESPONSE:
        return "Invalid response";
    case LOCKDOWN_E_MISSING_KEY:
        return "Missing key";
    case LOCKDOWN_E_MISSING_VALUE:
        return "Missing value";
    case LOCKDOWN_E_GET_PROHIBITED:
        return "Reading the value is prohibited";
    case LOCKDOWN_E_SET_PROHIBITED:
        return "Setting the value is prohibited";
    case LOCKDOWN_E_REMOVE_PROHIBITED:
        return "Removing the value is prohibited";
    case LOCKDOWN_E_IMMUTABLE_VALUE:
        return "Immutable value";
    case LOCKDOWN_E_PASSWORD_PROTECTED:
        return "The device is locked with a passcode";
    case LOCKDOWN_E_USER_DENIED_PAIRING:
        return "The user denied the trust request";
    case LOCKDOWN_E_PAIRING_DIALOG_RESPONSE_PENDING:
        return "Waiting for the user to trust this computer";
    case LOCKDOWN_E_MISSING_HOST_ID:
        return "Missing host ID";
    case LOCKDOWN_E_INVALID_HOST_ID:
        return "Invalid host ID (this computer is no longer trusted)";
    case LOCKDOWN_E_SESSION_ACTIVE:
        return "Session already active";
    case LOCKDOWN_E_SESSION_INACTIVE:
        return "Session inactive";
    case LOCKDOWN_E_MISSING_SESSION_ID:
        return "Missing session ID";
    case LOCKDOWN_E_INVALID_SESSION_ID:
        return "Invalid session ID";
    case LOCKDOWN_E_MISSING_SERVICE:
        return "Missing service";
    case LOCKDOWN_E_INVALID_SERVICE:
        return "Invalid service";
    case LOCKDOWN_E_SERVICE_LIMIT:
        return "Too many connections to the service";
    case LOCKDOWN_E_MISSING_PAIR_RECORD:
        return "Missing pair record";
    case LOCKDOWN_E_SAVE_PAIR_RECORD_FAILED:
        return "Saving the pair record failed";
    case LOCKDOWN_E_INVALID_PAIR_RECORD:
        return "Invalid pair record";
    case LOCKDOWN_E_INVALID_ACTIVATION_RECORD:
        return "Invalid activation record";
    case LOCKDOWN_E_MISSING_ACTIVATION_RECORD:
        return "Missing activation record";
    case LOCKDOWN_E_SERVICE_PROHIBITED:
        return "Service prohibited";
    case LOCKDOWN_E_ESCROW_LOCKED:
        return "Escrow locked";
    case LOCKDOWN_E_PAIRING_PROHIBITED_OVER_THIS_CONNECTION:
        return "Pairing prohibited over this connection";
    case LOCKDOWN_E_FMIP_PROTECTED:
        return "Find My iPhone protected";
    case LOCKDOWN_E_MC_PROTECTED:
        return "Protected by a configuration profile";
    case LOCKDOWN_E_MC_CHALLENGE_REQUIRED:
        return "Configuration challenge required";
    // Codes that end up here share one text, so only the number added by lockdownErrorText tells
    // them apart.
    default:
        return "Unknown lockdown error";
    }
}

} // namespace

// Adds no line break, because callers place the text inside longer messages.
std::string afcErrorText(afc_error_t code) {
    return std::string(afcName(code)) + " (" + std::to_string(static_cast<int>(code)) + ")";
}

// The number also separates wordings both tables share: "MUX error" ends in (-8) here and in (30)
// for AFC.
std::string lockdownErrorText(lockdownd_error_t code) {
    return std::string(lockdownName(code)) + " (" + std::to_string(static_cast<int>(code)) + ")";
}

// Decides only whether open follows its error with the advice to unlock the device and answer
// 'Trust'; the attempt has failed either way.
bool isTrustError(lockdownd_error_t code) {
    switch (code) {
    case LOCKDOWN_E_PASSWORD_PROTECTED:
    case LOCKDOWN_E_USER_DENIED_PAIRING:
    case LOCKDOWN_E_PAIRING_DIALOG_RESPONSE_PENDING:
    // A host ID or pair record that does not hold calls for pairing again, which asks the user on
    // the device, so the advice fits these codes too.
    case LOCKDOWN_E_INVALID_HOST_ID:
    case LOCKDOWN_E_MISSING_PAIR_RECORD:
    case LOCKDOWN_E_INVALID_PAIR_RECORD:
    case LOCKDOWN_E_PAIRING_FAILED:
        return true;
    default:
        return false;
    }
}

// The answer decides more than wording. In requestFailed true gives Kind::Lost, which the one-shot
// commands report on standard error with exit code 1; false gives Kind::Failed, reported on
// standard output with exit code 0. Moving a code between the groups changes all of that.
bool isConnectionLost(afc_error_t code) {
    switch (code) {
    case AFC_E_MUX_ERROR:
    case AFC_E_SERVICE_NOT_CONNECTED:
    // After a reply that was cut short or came too late, the next request could not rely on
    // finding its own answer in the stream.
    case AFC_E_NOT_ENOUGH_DATA:
    case AFC_E_OP_TIMEOUT:
    case AFC_E_UNKNOWN_ERROR:
        return true;
    // Errors about one path, such as "Not found" or "Permission denied", land here, so the same
    // connection can serve further requests. Success answers false as well.
    default:
        return false;
    }
}
