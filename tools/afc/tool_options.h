#pragma once
// The options that both device programs take before their command: -u UDID, -d, -h, -v.

#include <optional>
#include <string>
#include <vector>

struct ToolOptions {
    std::optional<std::string> udid;
    std::vector<std::string> rest; // what follows the options
};

// Reads the options off argv. Answers the exit code when the program is done already (help,
// version, an unknown option: printed with usage), otherwise none.
std::optional<int> readOptions(int argc, char** argv, const char* usage, const char* version,
                               ToolOptions& options);
