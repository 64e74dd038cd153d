#include "write_ahead_log.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace write_ahead_log {

namespace {

quint32 bigEndianWord(const char* bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
}

// The log's running checksum over `size` bytes (a multiple of 8), its words read in the byte order
// the log's header names.
void addToChecksum(const char* bytes, qint64 size, bool bigEndian, quint32 sum[2]) {
    for (qint64 at = 0; at + 8 <= size; at += 8) {
        quint32 words[2];
        for (int w = 0; w < 2; ++w) {
            const quint32 read = bigEndianWord(bytes + at + 4 * w);
            words[w] = bigEndian ? read : qbswap(read);
        }
        sum[0] += words[0] + sum[1];
        sum[1] += words[1] + sum[0];
    }
}

// Copies up to `length` bytes (to the end when negative) from `from` to `to` a chunk at a time;
// true when all of them were written.
bool copyBytes(QFile& from, QFile& to, qint64 length) {
    constexpr qint64 chunk = 1 << 20;
    QByteArray buffer(chunk, Qt::Uninitialized);
    qint64 left = length;
    while (length < 0 || left > 0) {
        const qint64 wanted = length < 0 ? chunk : std::min(chunk, left);
        const qint64 read = from.read(buffer.data(), wanted);
        if (read < 0)
            return false;
        if (read == 0)
            return length < 0;
        if (to.write(buffer.constData(), read) != read)
            return false;
        left -= read;
    }
    return true;
}

} // namespace

QByteArray generation(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray header = file.read(headerSize);
    return header.size() == headerSize ? header.mid(12, 12) : QByteArray();
}

// Read frame by frame: a busy phone's log reaches hundreds of megabytes, and only one frame is
// held in memory at a time.
Extent extentOf(const QString& path) {
    Extent extent;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return extent;
    extent.length = file.size();
    const QByteArray header = file.read(headerSize);
    if (header.size() < headerSize)
        return extent;
    const quint32 magic = bigEndianWord(header.constData());
    const quint32 pageSize = bigEndianWord(header.constData() + 8);
    if ((magic & ~1u) != 0x377f0682u || pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)))
        return extent;
    const bool bigEndian = (magic & 1u) != 0;
    quint32 sum[2] = {0, 0};
    addToChecksum(header.constData(), 24, bigEndian, sum);
    if (sum[0] != bigEndianWord(header.constData() + 24) || sum[1] != bigEndianWord(header.constData() + 28))
        return extent;
    extent.header = header;
    extent.pageSize = pageSize;
    extent.committedEnd = headerSize;
    const qint64 frameSize = frameHeaderSize + pageSize;
    QByteArray frame(frameSize, Qt::Uninitialized);
    for (qint64 at = headerSize; at + frameSize <= extent.length; at += frameSize) {
        if (file.read(frame.data(), frameSize) != frameSize)
            break;
        // A frame of an earlier generation of the log, left behind it, carries other salts.
        if (std::memcmp(frame.constData() + 8, header.constData() + 16, 8) != 0)
            break;
        addToChecksum(frame.constData(), 8, bigEndian, sum);
        addToChecksum(frame.constData() + frameHeaderSize, pageSize, bigEndian, sum);
        if (sum[0] != bigEndianWord(frame.constData() + 16) ||
            sum[1] != bigEndianWord(frame.constData() + 20))
            break;
        if (bigEndianWord(frame.constData() + 4) != 0)
            extent.committedEnd = at + frameSize;
    }
    return extent;
}

bool joinFiles(const QString& held, qint64 keep, const QString& tail, const QString& target) {
    QFile first(held);
    QFile second(tail);
    QFile out(target);
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly) ||
        !out.open(QIODevice::NewOnly | QIODevice::WriteOnly))
        return false;
    const qint64 rest = second.size();
    const bool written = copyBytes(first, out, keep) && copyBytes(second, out, -1) && out.flush();
    out.close();
    return written && QFileInfo(target).size() == keep + rest;
}

} // namespace write_ahead_log
