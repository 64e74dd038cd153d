#pragma once
// The file operations of the exports and the library snapshot, each failing with the system's own
// text (SystemError) so the reason reaches the user unchanged.

#include <QByteArray>
#include <QString>

namespace export_files {

struct FileStatus {
    bool exists = false;  // something is there (a file, a folder, ...)
    bool regular = false; // it is a plain file (links followed)
    qint64 size = 0;      // its length when it is a plain file

    bool nonEmptyFile() const { return regular && size > 0; }
};

// What is at path; nothing there is not a failure, any other reason the query fails is.
FileStatus status(const QString& path);

// Creates the folder and every missing parent; an existing folder is fine.
void createFolder(const QString& path);
// Deletes a file; nothing there is fine.
void removeFile(const QString& path);
// The same, for clean-ups whose failure must not hide the failure being cleaned up after.
void removeFileQuietly(const QString& path) noexcept;
// Moves from onto to in one step, replacing a file already at to.
void renameFile(const QString& from, const QString& to);
// Copies from to a new file to, which must not exist yet.
void copyFile(const QString& from, const QString& to);
// The whole content of a file.
QByteArray readFile(const QString& path);
// Writes content to path, replacing what it held, and flushes it to the disk.
void writeFileFlushed(const QString& path, const QByteArray& content);
// Adds content at the end of path (made when missing) in one write, and flushes it to the disk.
// Writers that append at the same time never interleave inside one call's content.
void appendFileFlushed(const QString& path, const QByteArray& content);
// Flushes a file's data to the disk (fsync; FlushFileBuffers on Windows), so that a rename that
// follows never gives its final name to data still only in memory.
void flushFile(const QString& path);
// Flushes a folder's entries to the disk (fsync of the folder on Linux), so that renames into it
// survive a power cut before anything records them. On Windows the file system journals its
// entries itself and there is nothing to do.
void flushFolder(const QString& path);

} // namespace export_files
