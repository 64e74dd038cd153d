/*
 * Wraps std::filesystem, QFile and the system's flush calls so that a failed step becomes a thrown
 * SystemError; removeFileQuietly drops its error instead. The functions share no state and take
 * paths as text. To replace a file durably, write it beside its target with writeFileFlushed, or
 * flush it with flushFile, then call renameFile, and then flushFolder on the folder that holds it.
 */
#include "export_files.h"

#include "failure.h"
#include "platform.h"

#include <QFile>
#include <cerrno>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace export_files {

namespace fs = std::filesystem;

namespace {

fs::path toPath(const QString& path) {
    return platform::fileSystemPath(path);
}

// Gives texts such as "No such file or directory: /a/b"; message() comes in the system's 8-bit
// encoding, hence fromLocal8Bit.
[[noreturn]] void fail(const std::error_code& error, const QString& path) {
    throw SystemError(QString::fromLocal8Bit(error.message()) + QStringLiteral(": ") + path);
}

[[noreturn]] void fail(const QFile& file) {
    throw SystemError(file.errorString() + QStringLiteral(": ") + file.fileName());
}

} // namespace

FileStatus status(const QString& path) {
    std::error_code error;
    const fs::file_status found = fs::status(toPath(path), error);
    // Tested before error, because a missing path may set error as well and is not a failure here.
    if (found.type() == fs::file_type::not_found)
        return {};
    // A path through something that is not a folder names nothing.
    if (error == std::errc::not_a_directory)
        return {};
    if (error)
        fail(error, path);
    FileStatus result;
    result.exists = true;
    result.regular = found.type() == fs::file_type::regular;
    // size stays 0 for a folder or a device, whose length file_size does not define.
    if (result.regular) {
        const std::uintmax_t size = fs::file_size(toPath(path), error);
        if (error)
            fail(error, path);
        result.size = static_cast<qint64>(size);
    }
    return result;
}

void createFolder(const QString& path) {
    std::error_code error;
    fs::create_directories(toPath(path), error);
    if (error)
        fail(error, path);
    // create_directories is content with anything already there; only a folder will do.
    if (!fs::is_directory(toPath(path), error))
        fail(error ? error : std::make_error_code(std::errc::not_a_directory), path);
}

void removeFile(const QString& path) {
    std::error_code error;
    // A missing path makes fs::remove return false and leaves error clear, so it passes.
    fs::remove(toPath(path), error);
    if (error)
        fail(error, path);
}

void removeFileQuietly(const QString& path) noexcept {
    std::error_code error;
    fs::remove(toPath(path), error);
}

void renameFile(const QString& from, const QString& to) {
    std::error_code error;
    fs::rename(toPath(from), toPath(to), error);
    if (error)
        fail(error, from);
}

void copyFile(const QString& from, const QString& to) {
    std::error_code error;
    // copy_options::none makes an existing target an error instead of overwriting it.
    fs::copy_file(toPath(from), toPath(to), fs::copy_options::none, error);
    if (error)
        fail(error, from);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(file);
    QByteArray content = file.readAll();
    // readAll returns what it got before a read error, so only error() tells a cut-off content
    // from a whole one.
    if (file.error() != QFileDevice::NoError)
        fail(file);
    return content;
}

namespace {

// mode decides whether old content is cut or kept; a failure midway leaves what was already
// written in place.
void writeAndFlush(const QString& path, QIODevice::OpenMode mode, const QByteArray& content) {
    QFile file(path);
    if (!file.open(mode))
        fail(file);
    // flush hands QFile's buffer to the system first; the sync below reaches only what the system
    // already holds.
    if (file.write(content) != content.size() || !file.flush())
        fail(file);
#ifdef Q_OS_WIN
    const bool synced = ::_commit(file.handle()) == 0;
#else
    const bool synced = ::fsync(file.handle()) == 0;
#endif
    if (!synced)
        fail(std::error_code(errno, std::generic_category()), path);
    file.close();
}

} // namespace

void writeFileFlushed(const QString& path, const QByteArray& content) {
    writeAndFlush(path, QIODevice::WriteOnly | QIODevice::Truncate, content);
}

void appendFileFlushed(const QString& path, const QByteArray& content) {
    // Unbuffered, the content reaches the system in one write; QFile opens with O_APPEND
    // (FILE_APPEND_DATA on Windows), so it lands at the end whatever another process appended.
    writeAndFlush(path, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered, content);
}

#ifndef Q_OS_WIN
namespace {
[[noreturn]] void failErrno(const QString& path) {
    fail(std::error_code(errno, std::generic_category()), path);
}

// Opens path with flags and asks the system to put what it holds on the disk.
void fsyncPath(const QString& path, int flags) {
    const int fd = ::open(QFile::encodeName(path).constData(), flags);
    if (fd < 0)
        failErrno(path);
    const bool flushed = ::fsync(fd) == 0;
    // Kept because close may overwrite errno, which failErrno reads.
    const int error = errno;
    ::close(fd);
    if (!flushed) {
        errno = error;
        failErrno(path);
    }
}
} // namespace
#endif

void flushFile(const QString& path) {
#ifdef Q_OS_WIN
    // FlushFileBuffers needs a handle with write access; OPEN_EXISTING makes a missing file fail
    // rather than be created.
    const HANDLE file = ::CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        fail(std::error_code(static_cast<int>(::GetLastError()), std::system_category()), path);
    const bool flushed = ::FlushFileBuffers(file) != 0;
    // Read before CloseHandle, which may replace the last error.
    const DWORD error = ::GetLastError();
    ::CloseHandle(file);
    if (!flushed)
        fail(std::error_code(static_cast<int>(error), std::system_category()), path);
#else
    fsyncPath(path, O_RDONLY | O_CLOEXEC);
#endif
}

void flushFolder(const QString& path) {
#ifdef Q_OS_WIN
    Q_UNUSED(path);
#else
    // O_DIRECTORY makes the open fail when path is not a folder.
    fsyncPath(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
}

} // namespace export_files
