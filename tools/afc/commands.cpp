#include "commands.h"

#include "error_texts.h"
#include "info_json.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint32_t readChunk = 256 * 1024;

void printOut(const std::string& text) {
    std::fputs(text.c_str(), stdout);
}

std::string absolute(const std::string& path) {
    return !path.empty() && path[0] == '/' ? path : "/" + path;
}

// A request that failed: an "Error:" line, or the lost connection on standard error.
int failed(afc_error_t code, const std::string& what) {
    if (isConnectionLost(code)) {
        std::fputs(
            ("ERROR: Lost the connection to the device: " + what + ": " + afcErrorText(code) + "\n").c_str(),
            stderr);
        return 1;
    }
    printOut("Error: " + what + ": " + afcErrorText(code) + "\n");
    return 0;
}

// Owns the device's flat, NULL-ended list of strings.
class DeviceList {
public:
    ~DeviceList() {
        if (_list)
            afc_dictionary_free(_list);
    }
    char*** out() { return &_list; }
    char** get() const { return _list; }

private:
    char** _list = nullptr;
};

afc_error_t readAttributes(afc_client_t afc, const std::string& path, Attributes& attributes) {
    DeviceList info;
    const afc_error_t code = afc_get_file_info(afc, path.c_str(), info.out());
    if (code != AFC_E_SUCCESS)
        return code;
    for (char** entry = info.get(); entry && entry[0] && entry[1]; entry += 2)
        attributes.emplace_back(entry[0], entry[1]);
    return AFC_E_SUCCESS;
}

std::optional<std::string> attribute(const Attributes& attributes, const std::string& key) {
    for (const auto& [name, value] : attributes)
        if (name == key)
            return value;
    return std::nullopt;
}

// The local file of a get: LOCAL itself, or the device file's name inside LOCAL when it is a folder.
std::string localTarget(const std::string& devicePath, const std::string& local) {
    const std::string name = devicePath.substr(devicePath.rfind('/') + 1);
    if (local.empty())
        return name;
    struct stat st {};
    if (::stat(local.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return local + (local.back() == '/' ? "" : "/") + name;
    return local;
}

class DeviceFile {
public:
    DeviceFile(afc_client_t afc, uint64_t handle) : _afc(afc), _handle(handle) {}
    ~DeviceFile() { afc_file_close(_afc, _handle); }
    DeviceFile(const DeviceFile&) = delete;
    DeviceFile& operator=(const DeviceFile&) = delete;

private:
    afc_client_t _afc;
    uint64_t _handle;
};

// The local file of a get; removed again unless the copy was finished, so that an interrupted copy
// never leaves something that looks like a whole file.
class LocalFile {
public:
    LocalFile(std::string path, int fd) : _path(std::move(path)), _fd(fd) {}
    ~LocalFile() {
        if (_fd >= 0)
            ::close(_fd);
        if (!_kept)
            ::unlink(_path.c_str());
    }
    LocalFile(const LocalFile&) = delete;
    LocalFile& operator=(const LocalFile&) = delete;

    bool write(const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t written = ::write(_fd, data, size);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            data += written;
            size -= static_cast<std::size_t>(written);
        }
        return true;
    }
    bool finish() {
        const int fd = _fd;
        _fd = -1;
        _kept = ::close(fd) == 0;
        return _kept;
    }

private:
    std::string _path;
    int _fd;
    bool _kept = false;
};

} // namespace

int infoCommand(const DeviceConnection& connection, const std::vector<std::string>& args) {
    if (args.empty()) {
        printOut("Error: Missing PATH.\n");
        return 0;
    }
    const std::string path = absolute(args[0]);
    Attributes attributes;
    const afc_error_t code = readAttributes(connection.afc(), path, attributes);
    if (code != AFC_E_SUCCESS)
        return failed(code, "Failed to get file info for " + args[0]);
    printOut(attributesAsJson(attributes));
    return 0;
}

int listCommand(const DeviceConnection& connection, const std::vector<std::string>& args) {
    const std::string path = absolute(args.empty() ? std::string("/") : args[0]);
    DeviceList names;
    const afc_error_t code = afc_read_directory(connection.afc(), path.c_str(), names.out());
    if (code != AFC_E_SUCCESS)
        return failed(code, "Failed to read directory " + path);
    for (char** name = names.get(); name && *name; ++name)
        if (std::strcmp(*name, ".") != 0 && std::strcmp(*name, "..") != 0)
            printOut(std::string(*name) + "\n");
    return 0;
}

int getCommand(const DeviceConnection& connection, const std::vector<std::string>& args) {
    bool force = false;
    std::size_t first = 0;
    for (; first < args.size() && args[first].size() > 1 && args[first][0] == '-'; ++first) {
        if (args[first] == "--") {
            ++first;
            break;
        }
        if (args[first] != "-f") {
            printOut("Error: Unknown option '" + args[first] + "' for get\n");
            return 0;
        }
        force = true;
    }
    const std::size_t left = args.size() - first;
    if (left != 1 && left != 2) {
        printOut("Error: Invalid number of arguments; usage: get [-f] DEVICE_PATH [LOCAL_PATH]\n");
        return 0;
    }
    std::string source = args[first];
    while (source.size() > 1 && source.back() == '/')
        source.pop_back();
    source = absolute(source);
    const std::string what = "Failed to read from file '" + source + "'";

    Attributes attributes;
    if (const afc_error_t code = readAttributes(connection.afc(), source, attributes); code != AFC_E_SUCCESS)
        return failed(code, what);
    if (attribute(attributes, "st_ifmt") == std::optional<std::string>("S_IFDIR")) {
        printOut("Error: " + source + " is a directory; only single files are copied\n");
        return 0;
    }
    const unsigned long long expected =
        std::strtoull(attribute(attributes, "st_size").value_or("0").c_str(), nullptr, 10);

    const std::string target = localTarget(source, left == 2 ? args[first + 1] : std::string());
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (force ? O_TRUNC : O_EXCL), 0644);
    if (fd < 0) {
        if (errno == EEXIST)
            printOut("Error: Failed to overwrite existing file without '-f' option: " + target + "\n");
        else
            printOut("Error: Failed to open local file '" + target + "': " + std::strerror(errno) + "\n");
        return 0;
    }
    LocalFile local(target, fd);

    uint64_t handle = 0;
    if (const afc_error_t code = afc_file_open(connection.afc(), source.c_str(), AFC_FOPEN_RDONLY, &handle);
        code != AFC_E_SUCCESS)
        return failed(code, what);
    DeviceFile file(connection.afc(), handle);

    std::string buffer(readChunk, '\0');
    unsigned long long copied = 0;
    while (true) {
        uint32_t got = 0;
        const afc_error_t code = afc_file_read(connection.afc(), handle, buffer.data(), readChunk, &got);
        if (code != AFC_E_SUCCESS)
            return failed(code, what);
        if (got == 0)
            break;
        if (!local.write(buffer.data(), got)) {
            printOut("Error: Failed to write to local file '" + target + "': " + std::strerror(errno) + "\n");
            return 0;
        }
        copied += got;
    }
    if (copied < expected) {
        // The device stopped answering before the end: the connection is not to be trusted. (A file
        // that grew meanwhile, as a database log does, is copied as far as it went.)
        std::fputs(("ERROR: Lost the connection to the device: " + what + ": got " + std::to_string(copied) +
                    " of " + std::to_string(expected) + " bytes\n")
                       .c_str(),
                   stderr);
        return 1;
    }
    if (!local.finish()) {
        printOut("Error: Failed to write to local file '" + target + "': " + std::strerror(errno) + "\n");
        return 0;
    }
    return 0;
}
