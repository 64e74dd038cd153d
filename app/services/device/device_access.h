#pragma once
// Whether an attached iPhone lets the tools in. An iPhone that has not answered "Confiar" yet, or
// that is locked with its passcode, is still listed by idevice_id, but its lockdown service
// refuses every afcclient run with an error of its own; these answers are recognised here, both
// as libimobiledevice 1.4's afcclient prints them and as our own tools/afc does.

#include "failure.h"

#include <QString>

enum class DeviceAccess {
    Open,      // no refusal in the text
    Untrusted, // the iPhone has not trusted this computer (yet)
    Locked,    // the iPhone is locked with its passcode
};

// The refusal a tool's output (or a failure text that carries it) reports, if any.
DeviceAccess deviceAccessIn(const QString& toolText);

// A tool run that the iPhone refused for want of trust or because it is locked. Its message is
// the one the caller would have raised anyway; access() says which refusal it was.
class DeviceAccessRefused : public AppException {
public:
    DeviceAccessRefused(QString message, DeviceAccess access)
        : AppException(std::move(message)), _access(access) {}
    DeviceAccess access() const { return _access; }

private:
    DeviceAccess _access;
};
