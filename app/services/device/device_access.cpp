#include "device_access.h"

#include <QRegularExpression>

namespace {

// libimobiledevice's lockdown error codes, the same in every release and in both tools' texts.
DeviceAccess accessOfLockdownCode(int code) {
    switch (code) {
    case -17: // password protected
        return DeviceAccess::Locked;
    case -2:  // invalid configuration: no pairing record for this computer
    case -4:  // pairing failed
    case -18: // the user denied the trust request
    case -19: // the "Trust" dialog is waiting for an answer
    case -20: // missing host ID
    case -21: // invalid host ID: this computer is no longer trusted
    case -29: // missing pair record
    case -31: // invalid pair record
        return DeviceAccess::Untrusted;
    default:
        return DeviceAccess::Open;
    }
}

} // namespace

DeviceAccess deviceAccessIn(const QString& toolText) {
    // "ERROR: Could not connect to lockdownd: <name> (<code>)", as both tools print it.
    static const QRegularExpression refusal(
        QStringLiteral("Could not connect to lockdownd: [^\\r\\n]*\\((-?[0-9]+)\\)"));
    QRegularExpressionMatchIterator matches = refusal.globalMatch(toolText);
    while (matches.hasNext()) {
        const DeviceAccess access = accessOfLockdownCode(matches.next().captured(1).toInt());
        if (access != DeviceAccess::Open)
            return access;
    }
    return DeviceAccess::Open;
}
