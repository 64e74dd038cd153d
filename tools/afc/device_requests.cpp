#include "device_requests.h"

#include "error_texts.h"
#include "local_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

// Large pieces keep the number of round trips over the cable low; the device answers up to this.
constexpr uint32_t readPiece = 1024 * 1024;

std::string absolute(const std::string& path) {
    return !path.empty() && path[0] == '/' ? path : "/" + path;
}

Outcome requestFailed(afc_error_t code, const std::string& what) {
    if (isConnectionLost(code))
        return {Outcome::Kind::Lost,
                "ERROR: Lost the connection to the device: " + what + ": " + afcErrorText(code)};
    return Outcome::failed(what + ": " + afcErrorText(code));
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
    if (isLocalFolder(local))
        return local + (local.back() == '/' ? "" : "/") + name;
    return local;
}

// The device holds only a couple of hundred open files per connection: every handle is closed,
// whichever way the copy ends.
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

} // namespace

Outcome fileInfo(const DeviceConnection& connection, const std::string& path, Attributes& attributes) {
    const afc_error_t code = readAttributes(connection.afc(), absolute(path), attributes);
    if (code != AFC_E_SUCCESS)
        return requestFailed(code, "Failed to get file info for " + path);
    return Outcome::done();
}

Outcome listFolder(const DeviceConnection& connection, const std::string& path,
                   std::vector<std::string>& names) {
    const std::string folder = absolute(path.empty() ? std::string("/") : path);
    DeviceList entries;
    const afc_error_t code = afc_read_directory(connection.afc(), folder.c_str(), entries.out());
    if (code != AFC_E_SUCCESS)
        return requestFailed(code, "Failed to read directory " + folder);
    for (char** name = entries.get(); name && *name; ++name)
        if (std::strcmp(*name, ".") != 0 && std::strcmp(*name, "..") != 0)
            names.emplace_back(*name);
    return Outcome::done();
}

Outcome copyFile(const DeviceConnection& connection, const CopyRequest& request, unsigned long long& copied) {
    copied = 0;
    std::string source = request.devicePath;
    while (source.size() > 1 && source.back() == '/')
        source.pop_back();
    source = absolute(source);
    const std::string what = "Failed to read from file '" + source + "'";

    Attributes attributes;
    if (const afc_error_t code = readAttributes(connection.afc(), source, attributes); code != AFC_E_SUCCESS)
        return requestFailed(code, what);
    if (attribute(attributes, "st_ifmt") == std::optional<std::string>("S_IFDIR"))
        return Outcome::failed(source + " is a directory; only single files are copied");
    const unsigned long long size =
        std::strtoull(attribute(attributes, "st_size").value_or("0").c_str(), nullptr, 10);
    if (request.offset > size)
        return Outcome::failed(what + ": the file holds " + std::to_string(size) + " bytes, fewer than " +
                               std::to_string(request.offset));
    const unsigned long long expected =
        request.length ? std::min(*request.length, size - request.offset) : size - request.offset;

    LocalFile local(localTarget(source, request.localPath));
    switch (local.open(request.replace)) {
    case LocalFile::Opened::Ok:
        break;
    case LocalFile::Opened::Exists:
        return Outcome::failed("Failed to overwrite existing file without '-f' option: " + local.path());
    case LocalFile::Opened::Failed:
        return Outcome::failed("Failed to open local file '" + local.path() + "': " + lastSystemError());
    }

    uint64_t handle = 0;
    if (const afc_error_t code = afc_file_open(connection.afc(), source.c_str(), AFC_FOPEN_RDONLY, &handle);
        code != AFC_E_SUCCESS)
        return requestFailed(code, what);
    const DeviceFile file(connection.afc(), handle);
    if (request.offset > 0) {
        if (const afc_error_t code =
                afc_file_seek(connection.afc(), handle, static_cast<int64_t>(request.offset), SEEK_SET);
            code != AFC_E_SUCCESS)
            return requestFailed(code, what);
    }

    // One buffer for every copy of the process: a session copies thousands of small files, and a
    // fresh megabyte each time costs more in page faults than a small file's read.
    static std::string buffer(readPiece, '\0');
    while (true) {
        uint32_t got = 0;
        // A part asked for by its length ends there, even in a file that grew meanwhile.
        const uint32_t wanted =
            request.length
                ? static_cast<uint32_t>(std::min<unsigned long long>(readPiece, *request.length - copied))
                : readPiece;
        if (wanted == 0)
            break;
        const afc_error_t code = afc_file_read(connection.afc(), handle, buffer.data(), wanted, &got);
        if (code != AFC_E_SUCCESS)
            return requestFailed(code, what);
        if (got == 0)
            break;
        if (!local.write(buffer.data(), got))
            return Outcome::failed("Failed to write to local file '" + local.path() +
                                   "': " + lastSystemError());
        copied += got;
        // Every byte the device said the file holds is here: asking once more only to hear the
        // end costs a round trip per file. A file that grew meanwhile is read on to its end when
        // a piece already went past that size; else it is copied as the device described it.
        if (copied == expected)
            break;
    }
    if (copied < expected) {
        // The device stopped answering before the end: the connection is not to be trusted. (A file
        // that grew meanwhile, as a database log does, is copied as far as it went.)
        return {Outcome::Kind::Lost, "ERROR: Lost the connection to the device: " + what + ": got " +
                                         std::to_string(copied) + " of " + std::to_string(expected) +
                                         " bytes"};
    }
    if (!local.finish())
        return Outcome::failed("Failed to write to local file '" + local.path() + "': " + lastSystemError());
    return Outcome::done();
}
