#pragma once
// The sub-commands, run on an open connection. A failure of the sub-command itself is one
// "Error: ..." line on standard output and exit code 0; a connection lost under way is reported on
// standard error with exit code 1, since nothing can be told about the device any more.

#include "device_connection.h"

#include <string>
#include <vector>

int infoCommand(const DeviceConnection& connection, const std::vector<std::string>& args);
int getCommand(const DeviceConnection& connection, const std::vector<std::string>& args);
int listCommand(const DeviceConnection& connection, const std::vector<std::string>& args);
