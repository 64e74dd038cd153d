/*
 * Consumes the leading options of a command line and leaves the remaining words to the caller.
 * Options act in the order given, so help or an unknown option ends the reading before later ones
 * are seen.
 */
#include "tool_options.h"

#include <cstdio>
#include <libimobiledevice/libimobiledevice.h>

std::optional<int> readOptions(int argc, char** argv, const char* usage, const char* version,
                               ToolOptions& options) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::size_t next = 0;
    // A lone "-" is no option and ends the loop, as does an empty word.
    while (next < args.size() && args[next].size() > 1 && args[next][0] == '-') {
        const std::string& option = args[next];
        // With its value missing or empty, -u falls through to the unknown option branch and ends
        // with 2.
        if ((option == "-u" || option == "--udid") && next + 1 < args.size() && !args[next + 1].empty()) {
            options.udid = args[next + 1];
            next += 2;
        } else if (option == "-d" || option == "--debug") {
            idevice_set_debug_level(1);
            ++next;
        } else if (option == "-h" || option == "--help") {
            std::fputs(usage, stdout);
            return 0;
        } else if (option == "-v" || option == "--version") {
            std::fputs(version, stdout);
            return 0;
        } else {
            std::fputs(("ERROR: Unknown option '" + option + "'\n\n").c_str(), stderr);
            std::fputs(usage, stderr);
            return 2;
        }
    }
    options.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(next), args.end());
    return std::nullopt;
}
