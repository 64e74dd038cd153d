// afcclient: reads files from the media area of an iPhone attached by USB, through the device
// library of the system. Speaks the command line, output and exit codes of the afcclient of
// libimobiledevice 1.4.0 for what Kellora uses of it (info, get), and lists folders (ls).

#include "commands.h"
#include "device_connection.h"
#include "tool_options.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

// Goes to standard output when help is asked for, but to standard error when the command line is
// wrong.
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
    "code 0. Exit code 1 means the device could not be reached or was lost under way.\n"
    "Many requests over one connection: see afcsession.\n";

} // namespace

int main(int argc, char** argv) {
    ToolOptions options;
    // A value here is an exit code, possibly 0 for help or version, so the test is whether there
    // is one and not whether it is nonzero.
    if (const auto done =
            readOptions(argc, argv, usage, "afcclient 1.0 (Kellora, for libimobiledevice 1.3)\n", options))
        return *done;
    // Checked before connecting, so a command line without a command ends with 2 whether or not a
    // device is attached.
    if (options.rest.empty()) {
        std::fputs("ERROR: No command given; this afcclient has no interactive mode.\n\n", stderr);
        std::fputs(usage, stderr);
        return 2;
    }
    const std::string command = options.rest.front();
    // The command's own arguments, without its name; empty for a plain "ls". An option such as
    // get's -f arrives here because option reading stops at the first word that is no option.
    const std::vector<std::string> commandArgs(options.rest.begin() + 1, options.rest.end());

    // The commands borrow this one connection, which lives until main returns.
    const std::optional<DeviceConnection> connection = DeviceConnection::open(options.udid);
    if (!connection)
        return 1;
    // Stays 0 for an unknown command, which is reported on standard output like other command
    // failures; only the three command functions can change it.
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
