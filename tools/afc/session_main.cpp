// afcsession: one connection to an iPhone attached by USB serving requests on standard input, one
// JSON line each (the protocol is described in session.h). Kellora starts one per export.

#include "device_connection.h"
#include "session.h"
#include "tool_options.h"

#include <cstdio>
#include <iostream>
#include <optional>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

constexpr const char* usage =
    "Usage: afcsession [OPTIONS]\n"
    "\n"
    "Connects once to the media area of an iOS device attached by USB and answers requests, one\n"
    "JSON object a line on standard input, with one JSON line each on standard output:\n"
    "  {\"cmd\":\"info\",\"path\":\"/DCIM\"}\n"
    "  {\"cmd\":\"ls\",\"path\":\"/DCIM\"}\n"
    "  {\"cmd\":\"get\",\"path\":\"/DCIM/100APPLE/IMG_0001.JPG\",\"local\":\"/tmp/IMG_0001.JPG\"}\n"
    "  (a get with \"offset\":\"K\" and \"length\":\"M\" copies M bytes from byte K on)\n"
    "\n"
    "Options:\n"
    "  -u, --udid UDID   use the device with this UDID (default: the first attached)\n"
    "  -d, --debug       print the device library's debug messages\n"
    "  -h, --help        print this help and exit\n"
    "  -v, --version     print the version and exit\n"
    "\n"
    "Exit code 0 at the end of standard input; 1 when the device could not be reached or was lost.\n";

} // namespace

int main(int argc, char** argv) {
    ToolOptions options;
    if (const auto done = readOptions(argc, argv, usage, "afcsession 1.0 (Kellora)\n", options))
        return *done;
    if (!options.rest.empty()) {
        std::fputs(("ERROR: Unexpected argument '" + options.rest.front() + "'\n\n").c_str(), stderr);
        std::fputs(usage, stderr);
        return 2;
    }
#ifdef _WIN32
    // Lines and names cross unchanged: no CR LF translation on either side.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::ios::sync_with_stdio(false);
    const std::optional<DeviceConnection> connection = DeviceConnection::open(options.udid);
    if (!connection)
        return 1;
    return runSession(*connection, std::cin);
}
