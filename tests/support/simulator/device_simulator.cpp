// The device simulator: answers as `idevice_id` or as `afcclient` (by the name it was started
// under) the way libimobiledevice 1.4.0 answers at its command line, serving a device from the
// folder named by KELLORA_SIMULATOR_DIR (layout and fault rules in device_folder.h).
//
// Kept to the standard library so that a run costs little more than a process start: exports
// start it once per item.

#include "device_folder.h"
#include "info_json.h"
#include "json_line.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Printed by deviceUnreachable, with exit code 1, when the device list is empty or the rules say
// the service is down; both client tools share it.
constexpr const char* noDeviceText =
    "No device found. Plug in a device or pass UDID with -u to wait for device to be available.\n";

// AFC error codes and texts as the tool prints them.
constexpr const char* notFound = "Not found (8)";
// Printed by listCommand when the folder exists but cannot be opened for reading its entries.
constexpr const char* readError = "Read error (4)";
// Answers a path that mediaFile refuses to map to a local file; a path that maps but has no file
// behind it gets notFound instead.
constexpr const char* permissionDenied = "Permission denied (10)";
// Stands for a broken connection: a copy cut by a truncation rule prints it, and a session whose
// device has gone ends with it.
constexpr const char* muxError = "MUX error (30)";

// A file that cannot be opened reads as empty text, so a missing file and an empty one look alike.
// Callers build on that: no device list means no devices, and no trust file means no refusal.
// Binary mode keeps the bytes as stored, which the copies need.
std::string readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A lock over the device folder, for the read-modify-write of the copy counter.
class FolderLock {
public:
    // Waits until any other holder lets go. When the lock file cannot be opened the constructor
    // still returns and no lock is held; the destructor then has nothing to close.
    explicit FolderLock(const fs::path& path) {
#ifdef _WIN32
        _handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (_handle != INVALID_HANDLE_VALUE) {
            // The zeroed structure places the lock at offset 0, one byte long. Windows allows a
            // range past the end of a file, so the empty lock file serves. Without the
            // fail-immediately flag the call blocks until the lock is granted.
            OVERLAPPED overlapped{};
            LockFileEx(_handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &overlapped);
        }
#else
        // flock belongs to the open file, not to the path, so each run that opens the file for
        // itself competes for the lock. The file is created on first use and stays behind
        // afterwards.
        _fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (_fd >= 0)
            ::flock(_fd, LOCK_EX);
#endif
    }
    ~FolderLock() {
#ifdef _WIN32
        if (_handle != INVALID_HANDLE_VALUE)
            CloseHandle(_handle); // closing releases the lock
#else
        if (_fd >= 0)
            ::close(_fd); // closing releases the lock
#endif
    }
    // A copy would close the same handle a second time and release the lock while the first object
    // still counts on it.
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
#ifdef _WIN32
    HANDLE _handle = INVALID_HANDLE_VALUE;
#else
    int _fd = -1;
#endif
};

// Appends one line in a single write, so that lines of runs that happen at once never mix.
void appendLine(const fs::path& path, const std::string& line) {
#ifdef _WIN32
    // Append access without general write access makes Windows put the data at the current end of
    // the file. The share flags let other runs write the log, and let it be deleted, while this
    // handle is open.
    HANDLE file =
        CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
#else
    // O_APPEND joins finding the end and writing into one step, so two runs cannot write over each
    // other's line.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // A failed write changes nothing for the run: the tool's answer does not depend on its log.
    [[maybe_unused]] const auto written = ::write(fd, line.data(), line.size());
    ::close(fd);
#endif
}

// Writes by length, so a zero byte inside the text does not end it. No newline is added; callers
// bring their own.
void writeOut(FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

// Takes the file name of the program path and drops a trailing ".exe" in any letter case:
// "bin/afcclient.EXE" gives "afcclient". Only the suffix is compared without regard to case; the
// rest keeps its spelling, and main compares it exactly. A null argv0 gives an empty name, which
// main rejects.
std::string toolName(const char* argv0) {
    std::string name = fs::path(argv0 ? argv0 : "").filename().string();
    if (name.size() > 4) {
        std::string suffix = name.substr(name.size() - 4);
        for (char& c : suffix)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (suffix == ".exe")
            name.resize(name.size() - 4);
    }
    return name;
}

// One answer of the session; a session that ends with it prints standardError and exits.
struct SessionAnswer {
    // The JSON text for standard output, without its newline; afcSession adds that.
    std::string line;
    // Empty means the session goes on to the next request; a value ends it with that code, and a 0
    // would end it too.
    std::optional<int> exitCode;
    std::string standardError;

    static SessionAnswer done(std::string line) { return {std::move(line), std::nullopt, {}}; }
    // A refusal of one request only: the exit code stays empty, so the session keeps serving.
    static SessionAnswer failed(const std::string& message) {
        return {"{\"ok\":false,\"error\":" + json_line::quoted(message) + "}", std::nullopt, {}};
    }
    // The connection is gone: the session ends, as the one-shot tool would, with its text and code.
    static SessionAnswer lost(const std::string& message) { return lost(message, 1, message + "\n"); }
    // Used directly when a failure rule brings its own exit code and text; the shorter form above
    // it fills in code 1 and the message as the text.
    static SessionAnswer lost(const std::string& message, int exitCode, const std::string& standardError) {
        return {"{\"ok\":false,\"lost\":true,\"error\":" + json_line::quoted(message) + "}", exitCode,
                standardError};
    }
};

// A UTF-8 path of the session (on Windows through the wide calls, so any name works).
fs::path utf8Path(const std::string& text) {
    // Going through u8string makes the path read the bytes as UTF-8 whatever the system's narrow
    // encoding is. utf8Text is the way back.
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string utf8Text(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// One run of one tool. The device list and the trust state are read from the folder each time they
// are needed, so a change made by the test or by another run shows at once. The fault rules are
// parsed when the object is built, and afcSession parses them again before each request.
class Simulator {
public:
    // Members are initialized in the order of their declaration, so _folder must stay declared
    // before _rules: the rules are read through it, and the parameter has been moved from by then.
    explicit Simulator(fs::path folder)
        : _folder(std::move(folder)),
          _rules(device_folder::parseFaults(readWhole(_folder / device_folder::faultsFile))) {}

    void logRun(const std::string& tool, int argc, char** argv) const {
        logLine(tool, std::vector<std::string>(argv + 1, argv + argc));
    }

    // Joins the arguments with single spaces, so "-u", "X", "ls", "/a" after the tool name gives
    // "afcclient -u X ls /a". Line breaks inside an argument become the two characters \n or \r,
    // which keeps one run on one line of the log; other characters pass unchanged.
    void logLine(const std::string& tool, const std::vector<std::string>& args) const {
        std::string line = tool;
        for (const std::string& arg : args) {
            line += ' ';
            for (const char c : arg) {
                if (c == '\n')
                    line += "\\n";
                else if (c == '\r')
                    line += "\\r";
                else
                    line += c;
            }
        }
        appendLine(_folder / device_folder::logFile, line + "\n");
    }

    // A lone argument that is not an option asks for a device's name; otherwise the first argument
    // must ask for the list. Exit codes tell the cases apart: 0 for an answer, 2 for wrong usage,
    // 254 for a device that is not attached and 255 for a list that cannot be had, unless a rule
    // scripts the list answer.
    int ideviceId(int argc, char** argv) const {
        // With a device's identifier the stock tool prints the name the phone gives: lockdown
        // answers it without a pairing, so an untrusting or locked phone tells it too.
        if (argc == 2 && argv[1][0] != '-' && argv[1][0] != '\0') {
            const std::string wanted = argv[1];
            const auto devices = attachedDevices();
            // With the service down an attached device is answered just like an unknown one.
            if (_rules.serviceDown || std::find(devices.begin(), devices.end(), wanted) == devices.end()) {
                writeOut(stderr, "ERROR: No device with UDID " + wanted + " attached.\n");
                return 254;
            }
            // Existence is asked separately because readWhole cannot tell a missing file from an
            // empty one: a missing name file gives the default name, an empty one gives an empty
            // name.
            std::error_code ec;
            const std::string name = fs::exists(_folder / device_folder::nameFile, ec)
                                         ? readWhole(_folder / device_folder::nameFile)
                                         : std::string(device_folder::defaultName);
            writeOut(stdout, name + "\n");
            return 0;
        }
        // The count is tested first, so argv[1] is read only when it is there. Arguments after the
        // list option are ignored.
        if (argc < 2 || (std::strcmp(argv[1], "-l") != 0 && std::strcmp(argv[1], "--list") != 0)) {
            writeOut(stderr,
                     "Usage: idevice_id [OPTIONS] [UDID]\n\nList attached devices or print device name "
                     "of given device.\n\n  -l, --list      list UDIDs of all devices attached via USB\n");
            return 2;
        }
        // A scripted answer comes before both the service fault and the device list, and sets
        // output and exit code by itself.
        if (_rules.listAnswer) {
#ifdef _WIN32
            // Text mode would turn each newline of the scripted answer into a carriage return and
            // a newline; binary mode passes its bytes as they are.
            _setmode(_fileno(stdout), _O_BINARY);
#endif
            writeOut(stdout, _rules.listAnswer->standardOutput);
            return _rules.listAnswer->exitCode;
        }
        if (_rules.serviceDown) {
            writeOut(stderr, "ERROR: Unable to retrieve device list!\n");
            return 255;
        }
        for (const auto& udid : attachedDevices())
            writeOut(stdout, udid + "\n");
        return 0;
    }

    // Works through options, waiting, reachability, lockdown and failure rules before the command
    // itself, and the first of these that fails decides the answer. A command that fails prints an
    // "Error:" line on standard output and the run still exits with 0, so a caller has to read the
    // text and not just the code.
    int afcClient(int argc, char** argv) {
        std::vector<std::string> args(argv + 1, argv + argc);
        std::optional<std::string> wantedUdid;
        std::size_t next = 0;
        // The rule changes only the version text here; the commands behave the same either way.
        const char* version =
            _rules.ownTool ? "afcclient 1.0 (Kellora, for libimobiledevice 1.3)" : "afcclient 1.4.0";
        if (const auto done = readOptions(args, "afcclient", version, next, wantedUdid))
            return *done;
        // The stock tool told to use a device that is not attached waits for it.
        while (_rules.waitForDevice && wantedUdid && !_rules.serviceDown) {
            // The list is read afresh every 20 milliseconds, so the wait ends once the identifier
            // appears in the file. The fault rules are not read again here: changing them does not
            // end a wait already begun.
            const auto devices = attachedDevices();
            if (std::find(devices.begin(), devices.end(), *wantedUdid) != devices.end())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (const auto unreachable = deviceUnreachable(wantedUdid))
            return *unreachable;
        if (const std::string refusal = lockdownRefusal(); !refusal.empty()) {
            writeOut(stderr, refusal);
            return 1;
        }
        // Drops the options and their values, which readOptions has counted in next: for "-u X
        // info /a" next is 2, and "info /a" is left.
        args.erase(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(next));
        if (args.empty()) {
            writeOut(stderr, "ERROR: the simulated afcclient has no interactive mode\n");
            return 1;
        }
        // Copied before the erase, which moves the next argument into this slot.
        const std::string command = args[0];
        args.erase(args.begin());
        if (!args.empty()) {
            // A matching rule answers in place of the command, even one the simulator does not
            // know. Rules are found by path, so a bare "ls" meets none. The command is compared as
            // typed: a rule for "ls" does not apply to "list".
            if (const FailRuleView rule = failureFor(command, args); rule.rule) {
                writeOut(stderr, rule.rule->standardError);
                return rule.rule->exitCode;
            }
        }
        if (command == "info")
            infoCommand(args);
        else if (command == "get")
            getCommand(args);
        else if (command == "ls" || command == "list")
            listCommand(args);
        else
            writeOut(stdout,
                     "Unknown command '" + command + "'. Type 'help' to get a list of available commands.\n");
        return 0;
    }

    // afcsession: requests on standard input, one JSON line each, answered as our afcsession
    // answers them. Each request is logged as the afcclient run it stands for, so that the log
    // counts the device's work alike with a session or without.
    int afcSession(int argc, char** argv) {
        // Start-up takes the same path as afcClient, but without waiting for a missing device.
        // After that each request line gets one answer line, until the input ends (exit code 0) or
        // an answer carries an exit code.
        const std::vector<std::string> args(argv + 1, argv + argc);
        std::optional<std::string> wantedUdid;
        std::size_t next = 0;
        if (const auto done = readOptions(args, "afcsession", "afcsession 1.0 (Kellora)", next, wantedUdid))
            return *done;
        // A session takes its commands from standard input, so anything left after the options is
        // wrong usage.
        if (next != args.size()) {
            writeOut(stderr, "Usage: afcsession [OPTIONS]\n");
            return 2;
        }
        if (const auto unreachable = deviceUnreachable(wantedUdid))
            return *unreachable;
        if (const std::string refusal = lockdownRefusal(); !refusal.empty()) {
            writeOut(stderr, refusal);
            return 1;
        }
        // The device is fixed here for the whole session. Without -u it is the first in the list,
        // and when that one goes the session ends, even if others are still attached.
        const std::string udid = wantedUdid ? *wantedUdid : attachedDevices().front();
        // Keeps the option as given, not the device chosen for it, so that logged requests show -u
        // only when the session was started with it.
        _sessionUdid = wantedUdid;
#ifdef _WIN32
        // In text mode Windows would end the input at a Ctrl-Z byte and change the line ends
        // written out.
        _setmode(_fileno(stdin), _O_BINARY);
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        std::string line;
        while (std::getline(std::cin, line)) {
            // With binary input, or on other systems, getline leaves the carriage return of a CRLF
            // line end in place.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.empty())
                continue;
            // The test may change the faults while the session lives.
            _rules = device_folder::parseFaults(readWhole(_folder / device_folder::faultsFile));
            // A line that does not parse gets a failed answer and the session goes on. It is not
            // logged, since logging happens in serveRequest.
            const auto request = json_line::parseRequest(line);
            const SessionAnswer answer = request ? serveRequest(*request, udid)
                                                 : SessionAnswer::failed("Error: Not a request: " + line);
            writeOut(stdout, answer.line + "\n");
            // Output to a pipe is held in a buffer. A client that waits for this answer before its
            // next request would otherwise wait forever.
            std::fflush(stdout);
            if (answer.exitCode) {
                // The client gets the JSON line on standard output first; the tool's own text and
                // exit code follow as the process ends.
                writeOut(stderr, answer.standardError);
                return *answer.exitCode;
            }
        }
        return 0;
    }

private:
    // The options before the command, as the tools take them. Answers the exit code when the
    // program is done already (help, version, an unknown option).
    static std::optional<int> readOptions(const std::vector<std::string>& args, const std::string& tool,
                                          const std::string& version, std::size_t& next,
                                          std::optional<std::string>& wantedUdid) {
        // Stops at the first argument that is empty or does not begin with "-", and leaves next on
        // it. No value returned means the caller goes on from there.
        while (next < args.size() && !args[next].empty() && args[next][0] == '-') {
            const std::string& option = args[next];
            // A -u in last place has no value to take and falls through to the usage error. When
            // the option is repeated, the last one counts.
            if ((option == "-u" || option == "--udid") && next + 1 < args.size()) {
                wantedUdid = args[next + 1];
                next += 2;
            } else if (option == "-d" || option == "--debug" || option == "-n" || option == "--network") {
                // Accepted so that callers may pass them, but without effect.
                ++next;
            } else if (option == "-h" || option == "--help") {
                writeOut(stdout, "Usage: " + tool +
                                     " [OPTIONS]\n\nInteract with AFC/HouseArrest service on a "
                                     "connected device.\n");
                return 0;
            } else if (option == "-v" || option == "--version") {
                writeOut(stdout, version + "\n");
                return 0;
            } else {
                writeOut(stderr, "Usage: " + tool + " [OPTIONS]\n");
                return 2;
            }
        }
        return std::nullopt;
    }

    // The exit code and text of a tool that cannot reach the device, or none when it can.
    std::optional<int> deviceUnreachable(const std::optional<std::string>& wantedUdid) const {
        // An empty list or a service that is down is reported before the wanted device is looked
        // for, so the "not found" text appears only when some other device is attached.
        const auto devices = attachedDevices();
        if (devices.empty() || _rules.serviceDown) {
            writeOut(stderr, noDeviceText);
            return 1;
        }
        if (wantedUdid && std::find(devices.begin(), devices.end(), *wantedUdid) == devices.end()) {
            writeOut(stderr, "ERROR: Device " + *wantedUdid + " not found!\n");
            return 1;
        }
        return std::nullopt;
    }

    // Points into _rules.failures without owning it, null when no rule applies. It is valid only
    // until _rules is assigned again, so it must not be kept from one session request to the next.
    struct FailRuleView {
        const device_folder::FailRule* rule = nullptr;
    };

    // "DCIM/1.jpg" becomes "/DCIM/1.jpg", a path with a leading slash stays as it is, and an empty
    // path becomes "/".
    static std::string absolutePath(const std::string& path) {
        return !path.empty() && path[0] == '/' ? path : "/" + path;
    }

    // The first argument that is not an option names the device file.
    static std::optional<std::string> devicePathArgument(const std::vector<std::string>& args) {
        // An empty argument counts as a path too. For "-f /a out" the answer is "/a".
        for (const auto& a : args)
            if (a.empty() || a[0] != '-')
                return a;
        return std::nullopt;
    }

    // Rules are tried in their order and the first match wins; the command "*" fits any command.
    // The argument is compared both as given and with a leading slash, so "DCIM/1" meets a rule
    // written "DCIM/1" or "/DCIM/1".
    FailRuleView failureFor(const std::string& command, const std::vector<std::string>& args) const {
        const auto path = devicePathArgument(args);
        if (!path)
            return {};
        for (const auto& rule : _rules.failures) {
            if ((rule.command == "*" || rule.command == command) &&
                (rule.devicePath == *path || rule.devicePath == absolutePath(*path)))
                return {&rule};
        }
        return {};
    }

    // Expects a path that already starts with a slash; here it is the rule's path that may lack
    // one.
    bool matches(const std::string& rulePath, const std::string& absolute) const {
        return rulePath == absolute || absolutePath(rulePath) == absolute;
    }

    // What the tool prints when the device's lockdown service refuses the session: the device has
    // not answered "Trust" yet (its dialog is waiting), or it is locked with a passcode.
    std::string lockdownRefusal() const {
        // Only the beginning of the file counts, so a newline after the word does no harm. Any
        // other content, or no file, means the device accepts the session.
        const std::string state = readWhole(_folder / device_folder::trustFile);
        const auto startsWith = [&](const char* word) { return state.rfind(word, 0) == 0; };
        if (startsWith("untrusted"))
            return "ERROR: Could not connect to lockdownd: Pairing dialog response pending (-19)\n";
        if (startsWith("locked"))
            return "ERROR: Could not connect to lockdownd: Password protected (-17)\n";
        return {};
    }

    // One identifier per line, in file order. Trailing spaces and carriage returns are cut and
    // blank lines skipped, so a file written with Windows line ends gives the same list.
    std::vector<std::string> attachedDevices() const {
        std::vector<std::string> udids;
        std::istringstream in(readWhole(_folder / device_folder::devicesFile));
        std::string line;
        while (std::getline(in, line)) {
            while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
                line.pop_back();
            if (!line.empty())
                udids.push_back(line);
        }
        return udids;
    }

    // The local file behind a device path, or none when the path would leave the media area.
    std::optional<fs::path> mediaFile(const std::string& absolute) const {
        // Goes through the path part by part and skips empty parts and ".": "/DCIM//./1.jpg" ends
        // at DCIM/1.jpg under the media folder, and "/" at the media folder itself. Whether the
        // file exists is left to the caller, which reports that with a different error.
        fs::path result = _folder / device_folder::mediaFolder;
        std::size_t start = 0;
        while (start <= absolute.size()) {
            std::size_t slash = absolute.find('/', start);
            if (slash == std::string::npos)
                slash = absolute.size();
            const std::string part = absolute.substr(start, slash - start);
            start = slash + 1;
            if (part.empty() || part == ".")
                continue;
            // Refused wherever it stands, even in "/a/../b", which would come back inside the
            // folder.
            if (part == "..")
                return std::nullopt;
#ifdef _WIN32
            // On this system these would be read as separators or drive names.
            if (part.find_first_of("\\:") != std::string::npos)
                return std::nullopt;
#endif
            result /= utf8Path(part); // names on the iPhone are UTF-8
        }
        return result;
    }

    // Times are nanoseconds since 1970-01-01. The link count stays 1 on Windows, where
    // attributesOf does not ask for it. A directory's size here is not what is reported:
    // attributePairs puts a fixed one in its place.
    struct MediaStatus {
        std::uint64_t size = 0;
        bool directory = false;
        std::uint64_t nlink = 1;
        std::int64_t mtimeNs = 0;
        std::int64_t birthtimeNs = 0;
    };

    // No value means the system would not give the attributes, for whatever reason; callers report
    // that as not found.
    static std::optional<MediaStatus> attributesOf(const fs::path& path) {
        MediaStatus a;
#ifdef _WIN32
        // Asked of Windows itself: MinGW's std::filesystem gives the time to the whole second only.
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
            return std::nullopt;
        a.directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        a.size = a.directory ? 0 : (std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        // The two 32-bit halves are joined first, then the start is moved from 1601 to 1970 and
        // ticks become nanoseconds: 116444736010000000 ticks are 10000000 past 1970, which times
        // 100 is 1000000000, one second.
        const std::int64_t ticks = std::int64_t((std::uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                                data.ftLastWriteTime.dwLowDateTime);
        // 100-nanosecond ticks since 1601-01-01.
        a.mtimeNs = (ticks - 116444736000000000LL) * 100;
#else
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            return std::nullopt;
        a.directory = S_ISDIR(st.st_mode);
        a.size = static_cast<std::uint64_t>(st.st_size);
        a.nlink = static_cast<std::uint64_t>(st.st_nlink);
        // The seconds are widened to 64 bits before they are multiplied; a 32-bit product would
        // overflow.
        a.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
#endif
        // The creation time is the modification time, as the emulated iPhone (which serves the
        // same folder to the real tools) answers it.
        a.birthtimeNs = a.mtimeNs;
        return a;
    }

    // Checks the request's form, logs it, then looks at the connection and the failure rules
    // before running the command. Because logging comes first, requests that end in a lost
    // connection are in the log as well, while one without a command or path is not.
    SessionAnswer serveRequest(const json_line::Request& request, const std::string& udid) {
        // A missing member reads as empty text. Where the difference matters, as for "path", the
        // request itself is asked: an empty path is accepted and means the root.
        const auto member = [&request](const char* name) {
            const auto found = request.find(name);
            return found == request.end() ? std::string() : found->second;
        };
        const std::string command = member("cmd");
        const std::string path = member("path");
        if (command.empty() || request.count("path") == 0)
            return SessionAnswer::failed("Error: A request names its \"cmd\" and its \"path\"");
        // A get of "/a" to "b" with offset 10 and length 5 is logged as "afcclient get /a b from
        // 10 length 5", with -u and the identifier before the command if the session was given
        // one.
        std::vector<std::string> logged;
        if (_sessionUdid)
            logged = {"-u", *_sessionUdid};
        logged.push_back(command);
        logged.push_back(path);
        if (command == "get") {
            logged.push_back(member("local"));
            // A part of the file: logged after the run it stands for, as "from K" and "length M".
            for (const char* part : {"offset", "length"})
                if (request.count(part)) {
                    logged.push_back(std::string(part) == "offset" ? "from" : part);
                    logged.push_back(member(part));
                }
        }
        logLine("afcclient", logged);

        const std::string absolute = absolutePath(path);
        // The wording shared by the error answers. For info the path stays as the client wrote it;
        // the others show it with its leading slash.
        const std::string what = command == "info" ? "Failed to get file info for " + path
                                 : command == "ls" ? "Failed to read directory " + absolute
                                                   : "Failed to read from file '" + absolute + "'";
        // Read again for each request, so a device that countCopy or the test has removed since
        // the last one ends the session here.
        const auto devices = attachedDevices();
        if (_rules.serviceDown || std::find(devices.begin(), devices.end(), udid) == devices.end())
            return SessionAnswer::lost("ERROR: Lost the connection to the device: " + what + ": " + muxError);
        // The rule's exit code decides what it means in a session: nonzero ends the session with
        // that code and the full text, zero fails just this request. The JSON answer carries the
        // first line only; text without a newline is taken whole.
        if (const FailRuleView rule = failureFor(command, {path}); rule.rule) {
            const std::string& text = rule.rule->standardError;
            const std::string firstLine = text.substr(0, text.find('\n'));
            if (rule.rule->exitCode != 0)
                return SessionAnswer::lost(firstLine, rule.rule->exitCode, text);
            return SessionAnswer::failed(firstLine);
        }
        if (command == "info") {
            // An empty failure text means the attributes were filled in, which is why they can be
            // dereferenced below.
            std::optional<Attributes> attributes;
            if (const std::string failure = mediaAttributes(path, attributes); !failure.empty())
                return SessionAnswer::failed(failure);
            return SessionAnswer::done("{\"ok\":true,\"info\":" + attributesAsJsonLine(*attributes) + "}");
        }
        if (command == "ls")
            return sessionList(absolute, what);
        if (command == "get")
            return sessionGet(absolute, request);
        return SessionAnswer::failed("Error: Unknown command '" + command + "'");
    }

    // A file is answered as not found here, whereas listCommand prints a file's own name. So is a
    // path that mediaFile refuses.
    SessionAnswer sessionList(const std::string& absolute, const std::string& what) const {
        const auto folder = mediaFile(absolute);
        std::error_code ec;
        if (!folder || !fs::is_directory(*folder, ec))
            return SessionAnswer::failed("Error: " + what + ": " + notFound);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(*folder, ec))
            names.push_back(utf8Text(entry.path().filename()));
        // The system gives entries in no set order; sorting by bytes makes the answer repeatable.
        std::sort(names.begin(), names.end());
        std::string entries;
        for (const std::string& name : names)
            entries += (entries.empty() ? "" : ",") + json_line::quoted(name);
        return SessionAnswer::done("{\"ok\":true,\"entries\":[" + entries + "]}");
    }

    // Checks the request and the source first, then waits as the rules say, and only then looks at
    // the local target and copies. There is no way to force an overwrite: an existing target is
    // refused.
    SessionAnswer sessionGet(const std::string& sourcePath, const json_line::Request& request) {
        const auto found = request.find("local");
        const std::string local = found == request.end() ? std::string() : found->second;
        if (local.empty())
            return SessionAnswer::failed("Error: A get names its \"local\" file");
        // A part of the file: from "offset" on, at most "length" bytes.
        unsigned long long offset = 0;
        // No value means up to the end of the file, which differs from a length of 0: that copies
        // nothing and still succeeds.
        std::optional<unsigned long long> length;
        if (const auto given = request.find("offset"); given != request.end()) {
            const auto number = json_line::wholeNumber(given->second);
            if (!number)
                return SessionAnswer::failed("Error: A get's \"offset\" is a whole number");
            offset = *number;
        }
        if (const auto given = request.find("length"); given != request.end()) {
            length = json_line::wholeNumber(given->second);
            if (!length)
                return SessionAnswer::failed("Error: A get's \"length\" is a whole number");
        }
        const std::string what = "Failed to read from file '" + sourcePath + "'";
        const auto file = mediaFile(sourcePath);
        if (!file)
            return SessionAnswer::failed("Error: " + what + ": " + permissionDenied);
        const auto status = attributesOf(*file);
        if (!status)
            return SessionAnswer::failed("Error: " + what + ": " + notFound);
        if (status->directory)
            return SessionAnswer::failed("Error: " + sourcePath +
                                         " is a directory; only single files are copied");
        // An offset equal to the size is allowed and gives an empty part: in a file of 100 bytes,
        // 100 answers size 0 and 101 fails.
        if (offset > status->size)
            return SessionAnswer::failed("Error: " + what + ": the file holds " +
                                         std::to_string(status->size) + " bytes, fewer than " +
                                         std::to_string(offset));
        // The target is examined after the wait, so what counts is the local folder as it is once
        // the copy is released.
        waitAsRulesSay(sourcePath);

        std::error_code ec;
        // The local name is UTF-8 here, unlike in getCommand. targetText grows alongside target so
        // that messages can show the name without converting the path back.
        fs::path target = utf8Path(local);
        std::string targetText = local;
        if (fs::is_directory(target, ec)) {
            const std::string name = sourcePath.substr(sourcePath.rfind('/') + 1);
            target /= utf8Path(name);
            targetText += "/" + name;
        }
        // symlink_status does not follow links, so a link whose target is missing also counts as
        // an existing file.
        if (fs::exists(fs::symlink_status(target, ec)))
            return SessionAnswer::failed("Error: Failed to overwrite existing file without '-f' option: " +
                                         targetText);
        bool truncated = false;
        const std::optional<std::int64_t> keep = bytesKept(sourcePath, truncated);
        std::string content = readWhole(*file);
        // substr throws when the start lies past the end, which min prevents should the file have
        // shrunk since its size was read. From 100 bytes, offset 40 and length 30 give bytes 40 to
        // 69, and length 80 gives the 60 that are left.
        content = content.substr(std::min<std::size_t>(static_cast<std::size_t>(offset), content.size()),
                                 length ? static_cast<std::size_t>(*length) : std::string::npos);
        // Taken before a rule shortens the content, so that the cut can be noticed below. The
        // bytes a rule keeps are counted within the requested part, not from the start of the
        // file.
        const std::size_t expected = content.size();
        if (keep && static_cast<std::uint64_t>(*keep) < content.size())
            content.resize(static_cast<std::size_t>(std::max<std::int64_t>(*keep, 0)));
        {
            // The inner block closes the file before the code after it may remove it; Windows does
            // not delete a file that this stream still holds open.
            std::ofstream out(target, std::ios::binary | std::ios::trunc);
            if (!out)
                return SessionAnswer::failed("Error: Failed to open local file '" + targetText +
                                             "': " + std::strerror(errno));
            out.write(content.data(), static_cast<std::streamsize>(content.size()));
            // Pushes the buffered bytes to the system now, so that a full disk shows in the test
            // that follows and not unseen in the destructor.
            out.flush();
            if (!out) {
                out.close();
                fs::remove(target, ec);
                return SessionAnswer::failed("Error: Failed to write to local file '" + targetText + "'");
            }
        }
        // Any rule that shortens the content leads here, zero-byte and short-write rules included,
        // while getCommand lets those two pass as successful copies. An empty part is no cut,
        // since 0 is not less than 0.
        if (content.size() < expected) {
            // A copy cut short is never left behind; the connection it came over is not trusted.
            fs::remove(target, ec);
            return SessionAnswer::lost("ERROR: Lost the connection to the device: " + what + ": got " +
                                       std::to_string(content.size()) + " of " + std::to_string(expected) +
                                       " bytes");
        }
        // Only a complete copy counts. If it is the one that unplugs the device, its answer still
        // goes out and the next request finds the connection lost.
        countCopy();
        return SessionAnswer::done("{\"ok\":true,\"size\":" + std::to_string(expected) + "}");
    }

    // The attributes of a device path as the tool reads them, or the tool's "Error:" line.
    std::string mediaAttributes(const std::string& given, std::optional<Attributes>& attributes) const {
        // The lookup uses the path with its leading slash, the messages the path as given. An
        // empty result is the sign of success.
        const auto file = mediaFile(absolutePath(given));
        if (!file)
            return "Error: Failed to get file info for " + given + ": " + permissionDenied;
        const auto status = attributesOf(*file);
        if (!status)
            return "Error: Failed to get file info for " + given + ": " + notFound;
        attributes = attributePairs(*status);
        return {};
    }

    // Looks at the first argument only. Errors go to standard output like the answer itself, and
    // the exit code stays 0.
    void infoCommand(const std::vector<std::string>& args) const {
        if (args.empty()) {
            writeOut(stdout, "Error: Missing PATH.\n");
            return;
        }
        std::optional<Attributes> attributes;
        if (const std::string failure = mediaAttributes(args[0], attributes); !failure.empty())
            writeOut(stdout, failure + "\n");
        else
            writeOut(stdout, attributesAsJson(*attributes));
    }

    // The attributes as the device answers them, in its order.
    static Attributes attributePairs(const MediaStatus& status) {
        // Directories get a fixed size. Blocks are counted in units of 512 bytes but rounded up to
        // whole 4096-byte steps: 5000 bytes take two steps and give 16, a directory's 160 give 8,
        // and an empty file gives 0.
        const std::uint64_t size = status.directory ? 160 : status.size;
        return {{"st_size", std::to_string(size)},
                {"st_blocks", std::to_string((size + 4095) / 4096 * 8)},
                {"st_nlink", std::to_string(status.nlink)},
                {"st_ifmt", status.directory ? "S_IFDIR" : "S_IFREG"},
                {"st_mtime", std::to_string(status.mtimeNs)},
                {"st_birthtime", std::to_string(status.birthtimeNs)}};
    }

    // The names in a device folder, one per line, without "." and "..", as the tool lists them.
    void listCommand(const std::vector<std::string>& args) const {
        // "-l" is accepted and dropped without changing the output. Only the first operand is
        // listed, and the root when there is none.
        std::vector<std::string> operands;
        for (const auto& a : args)
            if (a != "-l")
                operands.push_back(a);
        const std::string given = operands.empty() ? std::string("/") : operands[0];
        const std::string path = absolutePath(given);
        const auto folder = mediaFile(path);
        // Empty both when the path is refused and when nothing is there; the message below asks
        // folder again to tell the two apart.
        const auto attributes = folder ? attributesOf(*folder) : std::nullopt;
        if (!attributes) {
            writeOut(stdout, "Error: Failed to list '" + given +
                                 "': " + (folder ? notFound : permissionDenied) + "\n");
            return;
        }
        if (!attributes->directory) {
            // A file lists as its own name.
            writeOut(stdout, path.substr(path.rfind('/') + 1) + "\n");
            return;
        }
        std::error_code ec;
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(*folder, ec)) {
            // As UTF-8, which never fails where the system's narrow form could.
            const std::u8string name = entry.path().filename().u8string();
            names.emplace_back(reinterpret_cast<const char*>(name.data()), name.size());
        }
        // A folder that could not be opened gives a loop without entries, just like an empty
        // folder; only the error code tells them apart.
        if (ec) {
            writeOut(stdout, "Error: Failed to list '" + given + "': " + readError + "\n");
            return;
        }
        std::sort(names.begin(), names.end());
        std::string out;
        for (const auto& name : names)
            out += name + "\n";
        writeOut(stdout, out);
    }

    // Reads flags and operands, settles the local name, checks the source, waits, then opens the
    // target and writes. Each failure prints one "Error:" line and returns, so only a copy that
    // gets to the end is counted.
    void getCommand(std::vector<std::string> args) {
        bool force = false;
        bool recursive = false;
        std::size_t i = 0;
        // Flags end at the first argument that is not one of them, or after "--", which lets a
        // source begin with a dash: in "-f -- -x" the source is "-x".
        for (; i < args.size(); ++i) {
            if (args[i] == "--") {
                ++i;
                break;
            }
            if (args[i] == "-f")
                force = true;
            else if (args[i] == "-r")
                recursive = true;
            else if (args[i] == "-rf" || args[i] == "-fr")
                force = recursive = true;
            else
                break;
        }
        // The source is required, the destination optional.
        const std::size_t left = args.size() - i;
        if (left != 1 && left != 2) {
            writeOut(stdout, "Error: Invalid number of arguments\n");
            return;
        }
        std::string source = args[i];
        // "/DCIM/" is taken as "/DCIM", while a lone "/" is kept: without its slash it would be an
        // empty name.
        if (source.size() > 1 && source.back() == '/')
            source.pop_back();
        const std::string sourcePath = absolutePath(source);
        const std::string baseName = sourcePath.substr(sourcePath.rfind('/') + 1);
        // Without a destination the copy goes into the current folder under its own name.
        std::string destination = left == 2 ? args[i + 1] : baseName;
        if (destination.size() > 1 && (destination.back() == '/' || destination.back() == '\\'))
            destination.pop_back();
        // A destination that is a folder receives the file under its own name: "out" becomes
        // "out/1.jpg".
        std::error_code ec;
        if (fs::is_directory(fs::path(destination), ec))
            destination = (fs::path(destination) / fs::path(baseName)).string();

        const auto file = mediaFile(sourcePath);
        if (!file) {
            writeOut(stdout,
                     "Error: Failed to read from file '" + sourcePath + "': " + permissionDenied + "\n");
            return;
        }
        const auto attributes = attributesOf(*file);
        if (!attributes) {
            writeOut(stdout, "Error: Failed to read from file '" + sourcePath + "': " + notFound + "\n");
            return;
        }
        if (attributes->directory) {
            writeOut(stdout,
                     recursive
                         ? "Error: the simulated afcclient copies single files only\n"
                         : "Error: Failed to get a directory without '-r' option: " + sourcePath + "\n");
            return;
        }
        waitAsRulesSay(sourcePath);

        // With the force flag an existing file is not removed first; openLocal empties it when it
        // opens it.
        if (localExists(destination) && !force) {
            writeOut(stdout,
                     "Error: Failed to overwrite existing file without '-f' option: " + destination + "\n");
            return;
        }
        // Opened before the rules cut the content, so a cut copy still leaves a local file, empty
        // or partial.
        std::FILE* out = openLocal(destination);
        if (!out) {
            writeOut(stdout, "Error: Failed to open local file '" + destination +
                                 "': " + std::strerror(errno) + "\n");
            return;
        }
        bool truncated = false;
        const std::optional<std::int64_t> keep = bytesKept(sourcePath, truncated);
        std::string content = readWhole(*file);
        if (keep && static_cast<std::uint64_t>(*keep) < content.size())
            content.resize(static_cast<std::size_t>(std::max<std::int64_t>(*keep, 0)));
        const bool written =
            content.empty() || std::fwrite(content.data(), 1, content.size(), out) == content.size();
        // Closed before the results are looked at, so that none of the returns below leaves the
        // file open.
        std::fclose(out);
        if (!written) {
            writeOut(stdout, "Error: Failed to write to local file\n");
            return;
        }
        // The partial file stays on disk, whereas a session removes it. Zero-byte and short-write
        // rules leave the flag unset, so on their own they give a copy that reports no error and
        // is counted.
        if (truncated) {
            writeOut(stdout, "Error: Failed to read from file '" + sourcePath + "': " + muxError + "\n");
            return;
        }
        countCopy();
    }

    // The delay and the holds of the fault rules, before a copy starts.
    void waitAsRulesSay(const std::string& sourcePath) const {
        // The delay applies to each copy, the hold below only to the paths it names.
        if (_rules.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(_rules.delayMs));
        std::error_code ec;
        // All held copies wait for the same file, so creating it releases them together, and a
        // held copy that starts while it exists does not wait.
        if (std::any_of(_rules.held.begin(), _rules.held.end(),
                        [&](const std::string& path) { return matches(path, sourcePath); })) {
            // The test holds this copy under way until it has done what it must do meanwhile.
            while (!fs::exists(_folder / device_folder::releasedFile, ec))
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // How much of the file a copy carries when a rule cuts it short; truncated: the cut is a read
    // error (a zero-byte copy is not).
    std::optional<std::int64_t> bytesKept(const std::string& sourcePath, bool& truncated) const {
        // Later assignments win: a short write overrides a truncation, which overrides a zero-byte
        // rule, and within a list the last match counts. With a truncation at 100 bytes and a
        // short write at 50 for one path, 50 bytes are kept and the read error is still reported.
        // No value means the copy is whole.
        std::optional<std::int64_t> keep;
        for (const auto& path : _rules.zeroByte)
            if (matches(path, sourcePath))
                keep = 0;
        truncated = false;
        for (const auto& rule : _rules.truncated)
            if (matches(rule.devicePath, sourcePath)) {
                keep = rule.bytesKept;
                truncated = true;
            }
        for (const auto& rule : _rules.shortWrites)
            if (matches(rule.devicePath, sourcePath))
                keep = rule.bytesKept;
        return keep;
    }

    // The local side as libimobiledevice's tools see it: the 8-bit argument handed to the C
    // runtime unchanged, which on Windows means the ANSI code page.
    static bool localExists(const std::string& destination) {
#ifdef _WIN32
        // Folders have attributes too, so they count as existing.
        return GetFileAttributesA(destination.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
        // As in sessionGet, a link with a missing target counts as existing, because it is not
        // followed.
        std::error_code ec;
        return fs::exists(fs::symlink_status(fs::path(destination), ec));
#endif
    }

    // Creates the file or empties the one that is there. On failure it returns null, and
    // getCommand prints the reason from errno at once, before another call can change it.
    static std::FILE* openLocal(const std::string& destination) {
        return std::fopen(destination.c_str(), "wb");
    }

    // One more successful copy; the device vanishes when the rule's count is reached.
    // The rule is spent once it fires, so a device plugged in again stays.
    void countCopy() const {
        // Without the rule no lock is taken and no counter file is written.
        if (!_rules.unplugAfter)
            return;
        // Held until the function returns. Without it two runs ending together could both read 4
        // and both write 5, and one copy would be lost from the count.
        FolderLock lock(_folder / device_folder::lockFile);
        const fs::path counter = _folder / device_folder::copiesFile;
        // A counter that is missing or not a number counts as 0. With a limit of 3 the first two
        // copies only store 1 and 2, and the third goes on to unplug the device.
        const auto count = device_folder::parseNumber(readWhole(counter)).value_or(0) + 1;
        // The temporary stream is closed at the end of this statement, so the number is on file
        // before the counter is read by another run or removed below.
        std::ofstream(counter, std::ios::binary | std::ios::trunc) << count;
        if (count < *_rules.unplugAfter)
            return;
        std::error_code ec;
        // Without this file attachedDevices finds nothing, in this run and in others; that is the
        // whole of the unplugging. The counter goes too, so a later rule starts counting from the
        // beginning.
        fs::remove(_folder / device_folder::devicesFile, ec);
        fs::remove(counter, ec);
        // Read again rather than taken from _rules, which may be older than the file: writing the
        // old rules back would undo what the test has changed since.
        auto rules = device_folder::parseFaults(readWhole(_folder / device_folder::faultsFile));
        rules.unplugAfter.reset();
        const fs::path faults = _folder / device_folder::faultsFile;
        // Written under another name and then renamed over the old file, because other runs read
        // the faults without taking the lock and would otherwise meet a half-written file.
        const fs::path staged = _folder / (std::string(device_folder::faultsFile) + ".new");
        std::ofstream(staged, std::ios::binary | std::ios::trunc) << device_folder::formatFaults(rules);
        fs::rename(staged, faults, ec);
    }

    fs::path _folder;
    device_folder::FaultRules _rules;
    // The device the session was named (-u), logged with each request as the run it stands for.
    std::optional<std::string> _sessionUdid;
};

} // namespace

// The name the program was started under picks the tool, so the same executable serves all three
// names.
int main(int argc, char** argv) {
    const std::string tool = toolName(argc > 0 ? argv[0] : nullptr);
    // Without the folder there is neither a device nor a log, so the run ends before anything is
    // recorded.
    const char* folder = std::getenv(device_folder::environmentVariable);
    if (!folder || !*folder) {
        writeOut(stderr, std::string("ERROR: ") + device_folder::environmentVariable + " is not set\n");
        return 2;
    }
    Simulator simulator{fs::path(folder)};
    // Logged before any work, so runs that fail, that wait for a device or that are started under
    // an unknown name are in the log as well.
    simulator.logRun(tool, argc, argv);
    // Stays 2 when the name matches none of the tools.
    int code = 2;
    if (tool == "idevice_id")
        code = simulator.ideviceId(argc, argv);
    else if (tool == "afcclient")
        code = simulator.afcClient(argc, argv);
    else if (tool == "afcsession")
        code = simulator.afcSession(argc, argv);
    else
        writeOut(stderr, "ERROR: started as '" + tool + "'; expected idevice_id, afcclient or afcsession\n");
    std::fflush(stdout);
    std::fflush(stderr);
    return code;
}
