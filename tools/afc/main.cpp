// afcclient: reads files from the media area of an iPhone attached by USB, through the device
// library of the system. Speaks the command line, output and exit codes of the afcclient of
// libimobiledevice 1.4.0 for what Kellora uses of it (info, get), and lists folders (ls).

#include "commands.h"
#include "device_connection.h"

#include <cstdio>
#include <cstring>
#include <libimobiledevice/libimobiledevice.h>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* usage =
    "Usage: afcclient [OPTIONS] COMMAND [ARGUMENTS]\n"
    "\n"
    "Reads files from the media area of an iOS device attached by USB.\n"
    "\n"
    "Options:\n"
    "  -u, --udid UDID   use the device with this UDID (default: the first attached)\n"
    "  -d, --debug       print the device library's debug messages\n"
    "  -h, --help        print this help and exit\n"
    "  -v, --version     print the version and exit\n"
    "\n"
    "Commands:\n"
    "  info PATH                      print the attributes of PATH as JSON\n"
    "  ls [PATH]                      list the entries of the folder PATH\n"
    "  get [-f] PATH [LOCAL_PATH]     copy the file PATH to LOCAL_PATH (refuses to replace an\n"
    "                                 existing local file unless -f is given)\n"
    "\n"
    "Failures of a command are printed as a line starting \"Error:\" on standard output, with exit\n"
    "code 0. Exit code 1 means the device could not be reached or was lost under way.\n";

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::optional<std::string> udid;
    std::size_t next = 0;
    while (next < args.size() && args[next].size() > 1 && args[next][0] == '-') {
        const std::string& option = args[next];
        if ((option == "-u" || option == "--udid") && next + 1 < args.size() && !args[next + 1].empty()) {
            udid = args[next + 1];
            next += 2;
        } else if (option == "-d" || option == "--debug") {
            idevice_set_debug_level(1);
            ++next;
        } else if (option == "-h" || option == "--help") {
            std::fputs(usage, stdout);
            return 0;
        } else if (option == "-v" || option == "--version") {
            std::fputs("afcclient 1.0 (Kellora, for libimobiledevice 1.3)\n", stdout);
            return 0;
        } else {
            std::fputs(("ERROR: Unknown option '" + option + "'\n\n").c_str(), stderr);
            std::fputs(usage, stderr);
            return 2;
        }
    }
    if (next == args.size()) {
        std::fputs("ERROR: No command given; this afcclient has no interactive mode.\n\n", stderr);
        std::fputs(usage, stderr);
        return 2;
    }
    const std::string command = args[next];
    const std::vector<std::string> commandArgs(args.begin() + static_cast<std::ptrdiff_t>(next) + 1,
                                               args.end());

    const std::optional<DeviceConnection> connection = DeviceConnection::open(udid);
    if (!connection)
        return 1;
    int code = 0;
    if (command == "info")
        code = infoCommand(*connection, commandArgs);
    else if (command == "get")
        code = getCommand(*connection, commandArgs);
    else if (command == "ls" || command == "list")
        code = listCommand(*connection, commandArgs);
    else
        std::fputs(
            ("Error: Unknown command '" + command + "'. Run 'afcclient --help' for the commands.\n").c_str(),
            stdout);
    std::fflush(stdout);
    return code;
}
