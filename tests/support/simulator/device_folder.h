#pragma once
// The folder a simulated device lives in, shared by the simulator program (which reads it) and the
// test side (which writes it). Plain C++ so that the simulator starts without any toolkit.
//
//   devices.txt    attached device identifiers, one per line; absent or empty: nothing attached
//   media/         the device's media area (PhotoData/, DCIM/)
//   faults.txt     fault rules, one per line (format below)
//   runs.log       one line per tool run, appended; a session's requests are logged one line
//                  each, as the afcclient run each stands for ("afcclient get PATH LOCAL")
//   copies.count   successful copies counted for "unplug-after"
//   lock           taken while the counter is updated
//   released       present: copies held by "hold" rules go on
//   trust.txt      "untrusted" or "locked": the device is listed but refuses every afcclient run,
//                  as an iPhone that has not answered "Trust" yet or is locked with a passcode;
//                  absent: the device trusts this computer
//
// Fault rules: one rule per line, fields separated by a TAB; text fields are JSON strings, quoted
// and escaped as the device session's lines write them (json_line.h). Lines that do not parse are
// ignored.
//   service-down                              idevice_id cannot reach the device service
//   list-answer  EXIT  STDOUT                 idevice_id -l prints STDOUT exactly, exits EXIT
//   fail  COMMAND  PATH  EXIT  STDERR         afcclient COMMAND (get, info or *) on device PATH
//                                             prints STDERR on standard error and exits EXIT
//   zero-byte  PATH                           get PATH writes an empty file
//   truncate  PATH  BYTES                     get PATH keeps BYTES bytes and reports a read error
//   short-write  PATH  BYTES                  get PATH keeps BYTES bytes and reports nothing (the
//                                             stock tool's failed last write on a full disk)
//   own-tool                                  afcclient -v answers as Kellora's own afcclient (which
//                                             checks every copy's size itself)
//   wait-for-device                           afcclient -u UDID waits while UDID is not attached
//                                             (the stock 1.4 tool), instead of failing at once
//   unplug-after  N                           after N successful copies the device is unplugged
//   delay-ms  MS                              every get waits MS milliseconds before copying
//   hold  PATH                                get PATH waits until the file "released" exists

#include "json_line.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace device_folder {

inline constexpr const char* devicesFile = "devices.txt";
inline constexpr const char* mediaFolder = "media";
inline constexpr const char* faultsFile = "faults.txt";
inline constexpr const char* logFile = "runs.log";
inline constexpr const char* copiesFile = "copies.count";
inline constexpr const char* lockFile = "lock";
inline constexpr const char* releasedFile = "released";
inline constexpr const char* trustFile = "trust.txt";
// The name the phone gives (idevice_id UDID); defaultName without the file.
inline constexpr const char* nameFile = "name.txt";
inline constexpr const char* defaultName = "iPhone de Lucía";
inline constexpr const char* environmentVariable = "KELLORA_SIMULATOR_DIR";

struct FailRule {
    std::string command; // "get", "info" or "*"
    std::string devicePath;
    int exitCode = 1;
    std::string standardError;
};
struct TruncateRule {
    std::string devicePath;
    std::int64_t bytesKept = 0;
};
struct ListAnswer {
    int exitCode = 0;
    std::string standardOutput;
};

struct FaultRules {
    bool serviceDown = false;
    std::optional<ListAnswer> listAnswer;
    std::vector<FailRule> failures;
    std::vector<std::string> zeroByte;
    std::vector<TruncateRule> truncated;
    std::vector<TruncateRule> shortWrites;
    bool waitForDevice = false;
    bool ownTool = false;
    std::optional<int> unplugAfter;
    int delayMs = 0;
    std::vector<std::string> held;
};

inline std::vector<std::string> splitTabs(std::string_view line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = line.find('\t', start);
        fields.emplace_back(line.substr(start, tab == std::string_view::npos ? line.npos : tab - start));
        if (tab == std::string_view::npos)
            return fields;
        start = tab + 1;
    }
}

inline std::optional<std::int64_t> parseNumber(const std::string& text) {
    if (text.empty())
        return std::nullopt;
    std::size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size())
        return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9' || value > (INT64_MAX - 9) / 10)
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return text[0] == '-' ? -value : value;
}

inline FaultRules parseFaults(std::string_view content) {
    FaultRules rules;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string_view::npos)
            end = content.size();
        std::string_view line = content.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const auto f = splitTabs(line);
        const std::string& kind = f[0];
        if (kind == "service-down") {
            rules.serviceDown = true;
        } else if (kind == "list-answer" && f.size() == 3) {
            const auto code = parseNumber(f[1]);
            const auto output = json_line::unquoted(f[2]);
            if (code && output)
                rules.listAnswer = ListAnswer{static_cast<int>(*code), *output};
        } else if (kind == "fail" && f.size() == 5) {
            const auto path = json_line::unquoted(f[2]);
            const auto code = parseNumber(f[3]);
            const auto error = json_line::unquoted(f[4]);
            if (path && code && error)
                rules.failures.push_back({f[1], *path, static_cast<int>(*code), *error});
        } else if (kind == "zero-byte" && f.size() == 2) {
            if (auto path = json_line::unquoted(f[1]))
                rules.zeroByte.push_back(*path);
        } else if (kind == "truncate" && f.size() == 3) {
            const auto path = json_line::unquoted(f[1]);
            const auto bytes = parseNumber(f[2]);
            if (path && bytes)
                rules.truncated.push_back({*path, *bytes});
        } else if (kind == "short-write" && f.size() == 3) {
            const auto path = json_line::unquoted(f[1]);
            const auto bytes = parseNumber(f[2]);
            if (path && bytes)
                rules.shortWrites.push_back({*path, *bytes});
        } else if (kind == "wait-for-device") {
            rules.waitForDevice = true;
        } else if (kind == "own-tool") {
            rules.ownTool = true;
        } else if (kind == "unplug-after" && f.size() == 2) {
            if (auto n = parseNumber(f[1]))
                rules.unplugAfter = static_cast<int>(*n);
        } else if (kind == "hold" && f.size() == 2) {
            if (auto path = json_line::unquoted(f[1]))
                rules.held.push_back(*path);
        } else if (kind == "delay-ms" && f.size() == 2) {
            if (auto ms = parseNumber(f[1]))
                rules.delayMs = static_cast<int>(*ms);
        }
    }
    return rules;
}

inline std::string formatFaults(const FaultRules& rules) {
    std::string out;
    if (rules.serviceDown)
        out += "service-down\n";
    if (rules.listAnswer)
        out += "list-answer\t" + std::to_string(rules.listAnswer->exitCode) + "\t" +
               json_line::quoted(rules.listAnswer->standardOutput) + "\n";
    for (const auto& f : rules.failures)
        out += "fail\t" + f.command + "\t" + json_line::quoted(f.devicePath) + "\t" +
               std::to_string(f.exitCode) + "\t" + json_line::quoted(f.standardError) + "\n";
    for (const auto& p : rules.zeroByte)
        out += "zero-byte\t" + json_line::quoted(p) + "\n";
    for (const auto& t : rules.truncated)
        out += "truncate\t" + json_line::quoted(t.devicePath) + "\t" + std::to_string(t.bytesKept) + "\n";
    for (const auto& t : rules.shortWrites)
        out += "short-write\t" + json_line::quoted(t.devicePath) + "\t" + std::to_string(t.bytesKept) + "\n";
    if (rules.waitForDevice)
        out += "wait-for-device\n";
    if (rules.ownTool)
        out += "own-tool\n";
    if (rules.unplugAfter)
        out += "unplug-after\t" + std::to_string(*rules.unplugAfter) + "\n";
    if (rules.delayMs > 0)
        out += "delay-ms\t" + std::to_string(rules.delayMs) + "\n";
    for (const auto& p : rules.held)
        out += "hold\t" + json_line::quoted(p) + "\n";
    return out;
}

} // namespace device_folder
