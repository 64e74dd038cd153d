#pragma once
// A SQLite write-ahead log as a file: which generation of the log it is, where its last whole
// transaction ends, and the held log joined with the device log's bytes after that. Every read is
// streamed, a frame or a chunk at a time: a busy phone's log reaches hundreds of megabytes.

#include <QByteArray>
#include <QString>

namespace write_ahead_log {

constexpr qint64 headerSize = 32;
constexpr qint64 frameHeaderSize = 24;

// The part of a log's header that a log started again changes: the checkpoint sequence number and
// both salts (bytes 12 to 23). Empty for a file too short to have a header, or none at all.
QByteArray generation(const QString& path);

// What a held log holds: its header, and where its last whole transaction ends (its commit frame
// with every frame before it intact and of this log's generation). committedEnd is 0 when the file
// has no valid header.
struct Extent {
    QByteArray header;
    qint64 length = 0;
    qint64 pageSize = 0;
    qint64 committedEnd = 0;
};

Extent extentOf(const QString& path);

// Writes the first `keep` bytes of `held` followed by the whole of `tail` into the new file
// `target`; true only when all of it is there.
bool joinFiles(const QString& held, qint64 keep, const QString& tail, const QString& target);

} // namespace write_ahead_log
