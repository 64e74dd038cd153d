/*
 * Turns the arguments of a sub-command into a call of fileInfo, listFolder or copyFile and hands
 * the resulting Outcome to reported, which prints its message and picks the exit code. Listings
 * and attributes go to standard output before that. Usage mistakes are wrapped as failed Outcomes,
 * so they take the same route.
 */
#include "commands.h"

#include "device_requests.h"

#include <cstdio>

namespace {

// Prints the outcome as the one-shot tool reports it and answers its exit code.
int reported(const Outcome& outcome) {
    switch (outcome.kind) {
    case Outcome::Kind::Done:
        return 0;
    case Outcome::Kind::Failed:
        std::fputs((outcome.message + "\n").c_str(), stdout);
        return 0;
    case Outcome::Kind::Lost:
        std::fputs((outcome.message + "\n").c_str(), stderr);
        return 1;
    }
    // Reached only if kind holds none of the three values; it then counts as a failure.
    return 1;
}

} // namespace

int infoCommand(const DeviceConnection& connection, const std::vector<std::string>& args) {
    if (args.empty())
        return reported(Outcome::failed("Missing PATH."));
    Attributes attributes;
    const Outcome outcome = fileInfo(connection, args[0], attributes);
    if (outcome.kind == Outcome::Kind::Done)
        std::fputs(attributesAsJson(attributes).c_str(), stdout);
    return reported(outcome);
}

int listCommand(const DeviceConnection& connection, const std::vector<std::string>& args) {
    std::vector<std::string> names;
    const Outcome outcome = listFolder(connection, args.empty() ? std::string() : args[0], names);
    // listFolder fills names only on success, so a failed listing prints just its error line.
    for (const std::string& name : names)
        std::fputs((name + "\n").c_str(), stdout);
    return reported(outcome);
}

int getCommand(const DeviceConnection& connection, const std::vector<std::string>& args) {
    CopyRequest request;
    std::size_t first = 0;
    // A lone "-" is too short for an option and counts as a path. With "-f -- -x" the loop sets
    // replace, steps past "--" and stops with first at 2, so "-x" is the device path.
    for (; first < args.size() && args[first].size() > 1 && args[first][0] == '-'; ++first) {
        if (args[first] == "--") {
            ++first;
            break;
        }
        if (args[first] != "-f")
            return reported(Outcome::failed("Unknown option '" + args[first] + "' for get"));
        request.replace = true;
    }
    const std::size_t left = args.size() - first;
    if (left != 1 && left != 2)
        return reported(
            Outcome::failed("Invalid number of arguments; usage: get [-f] DEVICE_PATH [LOCAL_PATH]"));
    request.devicePath = args[first];
    if (left == 2)
        request.localPath = args[first + 1];
    unsigned long long copied = 0;
    return reported(copyFile(connection, request, copied));
}
