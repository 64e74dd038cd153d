#pragma once
// The local side of a copy: a new file written, flushed and kept, or removed again unless the copy
// was finished, so that an interrupted copy never leaves something that looks like a whole file.
// Paths are UTF-8 on every system (wide calls on Windows, so that any name works).

#include <cstddef>
#include <string>

class LocalFile {
public:
    enum class Opened { Ok, Exists, Failed };

    explicit LocalFile(std::string path) : _path(std::move(path)) {}
    ~LocalFile();
    LocalFile(const LocalFile&) = delete;
    LocalFile& operator=(const LocalFile&) = delete;

    Opened open(bool replace);
    bool write(const char* data, std::size_t size);
    // Flushes the data to the disk and closes; the file stays only when both succeed.
    bool finish();

    const std::string& path() const { return _path; }

private:
    std::string _path;
    int _fd = -1;
    bool _created = false;
    bool _kept = false;
};

bool isLocalFolder(const std::string& path);
// The system's text for the last failed call of this thread.
std::string lastSystemError();
