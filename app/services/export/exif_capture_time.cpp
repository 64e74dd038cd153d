/*
 * Finds the capture time by searching a file's bytes for TIFF headers, without parsing the JPG or
 * HEIC container around them. Each candidate is read as its own block: the first IFD leads to the
 * EXIF IFD, which holds the date text and perhaps its sub-seconds. A read that falls outside the
 * bytes gives none, which ends that candidate and lets the search go on to the next header.
 */
#include "exif_capture_time.h"

#include <QFile>

namespace exif_capture_time {

namespace {

constexpr quint16 exifIfdPointer = 0x8769;
constexpr quint16 dateTimeOriginal = 0x9003;
constexpr quint16 subSecTimeOriginal = 0x9291;
constexpr quint16 asciiType = 2;

// A TIFF block: every read is checked against its end, since the bytes come from any file.
class Tiff {
public:
    explicit Tiff(QByteArrayView bytes) : _bytes(bytes), _bigEndian(bytes.startsWith("MM")) {}

    std::optional<quint32> u32(qsizetype at) const {
        if (at < 0 || at + 4 > _bytes.size())
            return std::nullopt;
        // Through quint8 first: where char is signed, a byte such as 0x87 would otherwise widen to
        // 0xFFFFFF87 and spoil the other bytes.
        const auto b = [&](qsizetype i) { return quint32(quint8(_bytes[at + i])); };
        return _bigEndian ? (b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3))
                          : (b(3) << 24 | b(2) << 16 | b(1) << 8 | b(0));
    }
    std::optional<quint16> u16(qsizetype at) const {
        if (at < 0 || at + 2 > _bytes.size())
            return std::nullopt;
        const auto b = [&](qsizetype i) { return quint16(quint8(_bytes[at + i])); };
        return _bigEndian ? quint16(b(0) << 8 | b(1)) : quint16(b(1) << 8 | b(0));
    }

    // The entry of tag in the IFD at offset: where its 12 bytes start.
    std::optional<qsizetype> entry(qsizetype ifd, quint16 tag) const {
        const std::optional<quint16> count = u16(ifd);
        if (!count)
            return std::nullopt;
        for (quint16 i = 0; i < *count; ++i) {
            // Entries follow the 2-byte count, so in an IFD at offset 8 the third one (i = 2)
            // starts at 8 + 2 + 24 = 34. Past the end u16 gives none, which equals no tag, so a
            // false count only costs empty turns.
            const qsizetype at = ifd + 2 + qsizetype(i) * 12;
            if (u16(at) == tag)
                return at;
        }
        return std::nullopt;
    }

    std::optional<QString> ascii(qsizetype ifd, quint16 tag) const {
        const std::optional<qsizetype> at = entry(ifd, tag);
        // Inside an entry the tag is at 0, the type at 2, the count at 4 and the value, or its
        // offset, at 8.
        if (!at || u16(*at + 2) != asciiType)
            return std::nullopt;
        const std::optional<quint32> count = u32(*at + 4);
        // A date needs 20 bytes with its NUL; the bound keeps a damaged count from copying a large
        // piece of the file.
        if (!count || *count > 64)
            return std::nullopt;
        qsizetype start = *at + 8;
        // Up to 4 bytes sit in the entry itself ("123" and its NUL); a longer text is stored
        // elsewhere, at an offset counted from the TIFF header.
        if (*count > 4) {
            const std::optional<quint32> offset = u32(*at + 8);
            if (!offset)
                return std::nullopt;
            start = qsizetype(*offset);
        }
        if (start < 0 || start + qsizetype(*count) > _bytes.size())
            return std::nullopt;
        QByteArray text = _bytes.sliced(start, qsizetype(*count)).toByteArray();
        const qsizetype nul = text.indexOf('\0');
        if (nul >= 0)
            text.truncate(nul);
        return QString::fromLatin1(text).trimmed();
    }

private:
    QByteArrayView _bytes;
    bool _bigEndian;
};

std::optional<QString> fromTiff(QByteArrayView bytes) {
    const Tiff tiff(bytes);
    const std::optional<quint32> ifd0 = tiff.u32(4);
    if (!ifd0)
        return std::nullopt;
    const std::optional<qsizetype> pointer = tiff.entry(qsizetype(*ifd0), exifIfdPointer);
    if (!pointer)
        return std::nullopt;
    const std::optional<quint32> exifIfd = tiff.u32(*pointer + 8);
    if (!exifIfd)
        return std::nullopt;
    std::optional<QString> time = tiff.ascii(qsizetype(*exifIfd), dateTimeOriginal);
    // A date left blank by trimming counts as missing, so a later block can still supply one.
    if (!time || time->isEmpty())
        return std::nullopt;
    if (const std::optional<QString> subSeconds = tiff.ascii(qsizetype(*exifIfd), subSecTimeOriginal);
        subSeconds && !subSeconds->isEmpty())
        *time += QLatin1Char('.') + *subSeconds;
    return time;
}

} // namespace

std::optional<QString> fromBytes(const QByteArray& file) {
    // A JPG keeps the block in its APP1 segment right after "Exif\0\0"; a HEIC's Exif item holds
    // it after a 4-byte offset, with or without that prefix. So every TIFF header is tried, first
    // come first, until one names a capture time.
    const QByteArrayView bytes(file);
    // The lengths are given because the headers contain a NUL, where a C string would end.
    const QByteArrayView headers[] = {QByteArrayView("MM\0\x2a", 4), QByteArrayView("II\x2a\0", 4)};
    qsizetype at = 0;
    for (;;) {
        qsizetype next = -1;
        for (const QByteArrayView header : headers) {
            const qsizetype found = bytes.indexOf(header, at);
            if (found >= 0 && (next < 0 || found < next))
                next = found;
        }
        if (next < 0)
            return std::nullopt;
        if (std::optional<QString> time = fromTiff(bytes.sliced(next)))
            return time;
        // One byte further, so the same header is not found again and the loop comes to an end.
        at = next + 1;
    }
}

std::optional<QString> ofFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return fromBytes(file.readAll());
}

} // namespace exif_capture_time
