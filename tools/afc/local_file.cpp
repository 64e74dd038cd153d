/*
 * Creates one local file, writes it completely and then keeps or deletes it. A few small functions
 * hide the difference between the Windows and POSIX calls, so that LocalFile is written once above
 * them. The order is open, any number of writes, then finish; _created and _kept record how far
 * that got, and the destructor decides from them whether the file goes.
 */
#include "local_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
// The first call only measures, the second converts. The size is passed explicitly, so the length
// counts no terminating null.
std::wstring wide(const std::string& utf8) {
    const int size = static_cast<int>(utf8.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), length);
    return out;
}

int openFile(const std::string& path, bool replace) {
    return _wopen(wide(path).c_str(),
                  _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT | (replace ? _O_TRUNC : _O_EXCL),
                  _S_IREAD | _S_IWRITE);
}
// _write takes an unsigned count and returns an int, so one call is capped at 1 GiB; the loop in
// LocalFile::write sends the rest.
int writeSome(int fd, const char* data, std::size_t size) {
    return _write(fd, data, static_cast<unsigned>(size > (1u << 30) ? (1u << 30) : size));
}
int flushFile(int fd) {
    return _commit(fd);
}
int closeFile(int fd) {
    return _close(fd);
}
void removeFile(const std::string& path) {
    _wunlink(wide(path).c_str());
}
#else
int openFile(const std::string& path, bool replace) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL), 0644);
}
ssize_t writeSome(int fd, const char* data, std::size_t size) {
    return ::write(fd, data, size);
}
int flushFile(int fd) {
    return ::fsync(fd);
}
int closeFile(int fd) {
    return ::close(fd);
}
void removeFile(const std::string& path) {
    ::unlink(path.c_str());
}
#endif

} // namespace

LocalFile::~LocalFile() {
    if (_fd >= 0)
        closeFile(_fd);
    // Closing comes first because Windows does not normally delete a file that is still open.
    if (_created && !_kept)
        removeFile(_path);
}

LocalFile::Opened LocalFile::open(bool replace) {
    _fd = openFile(_path, replace);
    // errno is read right after the failed call, before another call can overwrite it.
    if (_fd < 0)
        return errno == EEXIST ? Opened::Exists : Opened::Failed;
    _created = true;
    return Opened::Ok;
}

bool LocalFile::write(const char* data, std::size_t size) {
    while (size > 0) {
        const auto written = writeSome(_fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        // A short write is no failure: if 4096 of 10000 bytes were taken, the next round offers
        // the remaining 5904.
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool LocalFile::finish() {
    // The answer "copied" is only given for data that a power cut would not take back.
    const bool flushed = flushFile(_fd) == 0;
    // Closes even when the flush failed; the -1 below keeps the destructor from closing the
    // descriptor again.
    const bool closed = closeFile(_fd) == 0;
    _fd = -1;
    _kept = flushed && closed;
    return _kept;
}

bool isLocalFolder(const std::string& path) {
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
#else
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
#endif
}

std::string lastSystemError() {
    return std::strerror(errno);
}
