/*
 * Walks the size-prefixed boxes of a HEIF file to find how far its primary image is to be turned.
 * readPrimaryRotation hops over top-level boxes until it meets "meta", loads that payload and
 * passes it to primaryRotation. There, "pitm" gives the item number, "ipma" lists that item's
 * property indexes, and "ipco" holds the properties they point to. Every read inside the payload
 * goes through bigEndian, whose empty answer on missing bytes travels up as an empty result, so a
 * malformed file yields no rotation rather than a guessed one.
 */
#include "primary_rotation.h"

#include <fstream>
#include <limits>
#include <vector>

namespace kellora_heic {

namespace {

using Span = std::span<const std::uint8_t>;

// The array of five is four characters plus the terminating zero. Going through uint8_t keeps a
// negative char from spreading its sign bits over the other bytes; "irot" becomes 0x69726F74.
constexpr std::uint32_t fourcc(const char (&name)[5]) {
    return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16 |
           std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint32_t(std::uint8_t(name[3]));
}

// A meta box larger than this is not a photo's: its payload is not read into memory.
constexpr std::uint64_t largestMetaBox = 64 * 1024 * 1024;

// The big-endian unsigned integer of `width` bytes at `at`, when the bytes hold it.
std::optional<std::uint64_t> bigEndian(Span bytes, std::size_t at, std::size_t width) {
    // Subtracting only after `at` is known to lie within the bytes avoids the wrap-around that at
    // + width could suffer.
    if (at > bytes.size() || width > bytes.size() - at)
        return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value = value << 8 | bytes[at + i];
    return value;
}

// The payload is a view into the buffer being parsed, so a Box must not outlive that buffer.
struct Box {
    std::uint32_t type = 0;
    Span payload;
};

// The boxes that fill `bytes` one after another; nothing when one of them does not fit.
std::optional<std::vector<Box>> boxesIn(Span bytes) {
    std::vector<Box> boxes;
    while (!bytes.empty()) {
        const auto size32 = bigEndian(bytes, 0, 4);
        const auto type = bigEndian(bytes, 4, 4);
        if (!size32 || !type)
            return std::nullopt;
        std::uint64_t size = *size32;
        std::size_t header = 8;
        // A 32-bit size of 1 means the real size follows as 64 bits, making the header 16 bytes; 0
        // means the box runs to the end of its container.
        if (size == 1) {
            const auto large = bigEndian(bytes, 8, 8);
            if (!large)
                return std::nullopt;
            size = *large;
            header = 16;
        } else if (size == 0) {
            size = bytes.size();
        }
        // A "uuid" box carries a 16-byte extended type ahead of its payload.
        if (*type == fourcc("uuid"))
            header += 16;
        // The lower bound keeps size - header from wrapping and makes each pass consume at least 8
        // bytes, so the loop ends.
        if (size < header || size > bytes.size())
            return std::nullopt;
        boxes.push_back({static_cast<std::uint32_t>(*type), bytes.subspan(header, size - header)});
        bytes = bytes.subspan(size);
    }
    return boxes;
}

const Box* find(const std::vector<Box>& boxes, std::uint32_t type) {
    for (const Box& box : boxes)
        if (box.type == type)
            return &box;
    return nullptr;
}

// The item the "pitm" box names as primary.
std::optional<std::uint64_t> primaryItem(const Box& pitm) {
    const auto version = bigEndian(pitm.payload, 0, 1);
    if (!version)
        return std::nullopt;
    // The item number follows one version byte and three flag bytes; version 0 stores it in 2
    // bytes, later ones in 4.
    return bigEndian(pitm.payload, 4, *version == 0 ? 2 : 4);
}

// The 1-based indexes into "ipco" of the properties "ipma" associates with `item`, in their order.
std::optional<std::vector<std::uint64_t>> propertiesOf(const Box& ipma, std::uint64_t item) {
    const auto version = bigEndian(ipma.payload, 0, 1);
    const auto flags = bigEndian(ipma.payload, 1, 3);
    const auto entries = bigEndian(ipma.payload, 4, 4);
    if (!version || !flags || !entries)
        return std::nullopt;
    const std::size_t idWidth = *version < 1 ? 2 : 4;
    const std::size_t indexWidth = (*flags & 1) ? 2 : 1;
    const std::uint64_t indexMask = (*flags & 1) ? 0x7FFF : 0x7F; // the top bit marks an essential one
    std::vector<std::uint64_t> indexes;
    std::size_t at = 8;
    // Entries of other items are read through as well, because their varying lengths decide where
    // the next one starts. An overstated entry count ends at the first read past the payload.
    for (std::uint64_t entry = 0; entry < *entries; ++entry) {
        const auto id = bigEndian(ipma.payload, at, idWidth);
        const auto count = bigEndian(ipma.payload, at + idWidth, 1);
        if (!id || !count)
            return std::nullopt;
        at += idWidth + 1;
        for (std::uint64_t i = 0; i < *count; ++i, at += indexWidth) {
            const auto index = bigEndian(ipma.payload, at, indexWidth);
            if (!index)
                return std::nullopt;
            // Index 0 stands for no property and is dropped, so callers may subtract 1. With
            // one-byte indexes, 0x83 gives 3.
            if (*id == item && (*index & indexMask) != 0)
                indexes.push_back(*index & indexMask);
        }
    }
    return indexes;
}

} // namespace

std::optional<int> primaryRotation(Span metaPayload) {
    if (metaPayload.size() < 4) // version and flags of the full box
        return std::nullopt;
    const auto meta = boxesIn(metaPayload.subspan(4));
    if (!meta)
        return std::nullopt;
    const Box* pitm = find(*meta, fourcc("pitm"));
    const Box* iprp = find(*meta, fourcc("iprp"));
    if (!pitm || !iprp)
        return std::nullopt;
    const auto primary = primaryItem(*pitm);
    // Unlike "meta", "iprp" has no version and flags, so its boxes start at once.
    const auto properties = boxesIn(iprp->payload);
    if (!primary || !properties)
        return std::nullopt;
    const Box* ipco = find(*properties, fourcc("ipco"));
    const Box* ipma = find(*properties, fourcc("ipma"));
    if (!ipco || !ipma)
        return std::nullopt;
    const auto catalogue = boxesIn(ipco->payload);
    const auto indexes = propertiesOf(*ipma, *primary);
    if (!catalogue || !indexes)
        return std::nullopt;

    int degrees = 0;
    for (const std::uint64_t index : *indexes) {
        if (index > catalogue->size())
            return std::nullopt;
        const Box& property = (*catalogue)[index - 1];
        if (property.type == fourcc("imir") || property.type == fourcc("clap"))
            return std::nullopt;
        if (property.type == fourcc("irot")) {
            if (property.payload.empty())
                return std::nullopt;
            // Successive rotations add up: values 3 and 2 give 270, then 450 % 360 = 90. Without
            // any "irot" the result stays 0, which differs from no answer.
            degrees = (degrees + 90 * (property.payload[0] & 3)) % 360;
        }
    }
    return degrees;
}

std::optional<int> readPrimaryRotation(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::uint8_t header[16];
    while (stream.read(reinterpret_cast<char*>(header), 8)) {
        std::uint64_t size = *bigEndian(Span(header, 8), 0, 4);
        const std::uint64_t type = *bigEndian(Span(header, 8), 4, 4);
        std::uint64_t headerSize = 8;
        if (size == 1) {
            if (!stream.read(reinterpret_cast<char*>(header + 8), 8))
                return std::nullopt;
            size = *bigEndian(Span(header, 16), 8, 8);
            headerSize = 16;
        }
        if (size == 0 && type != fourcc("meta"))
            return std::nullopt; // the last box, and not the one sought
        if (type == fourcc("meta")) {
            if (size == 0) {
                const std::streamoff here = stream.tellg();
                stream.seekg(0, std::ios::end);
                // Adding headerSize matches the other sizes, which count the header. With the
                // payload starting at 40 in a 1032-byte file, size is 1000 and 992 bytes are read.
                size = static_cast<std::uint64_t>(stream.tellg() - here) + headerSize;
                stream.seekg(here);
            }
            if (size < headerSize || size - headerSize > largestMetaBox)
                return std::nullopt;
            std::vector<std::uint8_t> payload(static_cast<std::size_t>(size - headerSize));
            if (!stream.read(reinterpret_cast<char*>(payload.data()),
                             static_cast<std::streamsize>(payload.size())))
                return std::nullopt;
            return primaryRotation(payload);
        }
        if (size < headerSize ||
            size - headerSize > std::uint64_t(std::numeric_limits<std::streamoff>::max()))
            return std::nullopt;
        // The position is already past the header, so only the payload is skipped. If that leads
        // beyond the end of the file, the next header read fails and the loop ends.
        stream.seekg(static_cast<std::streamoff>(size - headerSize), std::ios::cur);
    }
    return std::nullopt;
}

} // namespace kellora_heic
