/*
 * Builds complete media files in memory: libheif produces the HEIC container and TurboJPEG the
 * JPEG picture data, while the EXIF, PNG and QuickTime structures are written here byte by byte.
 * The three photo builders draw the same seeded gradient with pixels(), and the HEIC and JPEG ones
 * embed the block from exifBlock(). That block needs its sizes first: directorySize() fixes the
 * offsets, then writeDirectory() writes at them. The marker functions work on a finished file and
 * add a few bytes to a copy, so one coded picture can yield many differing files without being
 * coded again.
 */
#include "media_files.h"

#include <array>
#include <cstring>
#include <libheif/heif.h>
#include <memory>
#include <stdexcept>
#include <turbojpeg.h>

namespace library_generator {

namespace {

// The high byte goes first, as TIFF under its MM mark, PNG, JPEG segments and QuickTime boxes
// need: 0x0112 is written as 01 12.
void putU16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
void putU32(Bytes& out, std::uint32_t v) {
    putU16(out, static_cast<std::uint16_t>(v >> 16));
    putU16(out, static_cast<std::uint16_t>(v));
}
void putText(Bytes& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

// One TIFF directory entry before layout: its tag, type and raw value bytes (big-endian).
struct Entry {
    std::uint16_t tag;
    std::uint16_t type; // 2 ASCII, 3 SHORT, 4 LONG
    std::uint32_t count;
    Bytes value;
};

// TIFF text ends in a zero byte that is part of the count, so "Apple" has count 6.
Entry ascii(std::uint16_t tag, const std::string& text) {
    Bytes value(text.begin(), text.end());
    value.push_back(0);
    return {tag, 2, static_cast<std::uint32_t>(value.size()), value};
}
Entry shortValue(std::uint16_t tag, std::uint16_t v) {
    Bytes value;
    putU16(value, v);
    return {tag, 3, 1, value};
}
Entry longValue(std::uint16_t tag, std::uint32_t v) {
    Bytes value;
    putU32(value, v);
    return {tag, 4, 1, value};
}

// Must match the number of bytes writeDirectory() produces, as exifBlock() places the second
// directory by it. The size is 2 for the entry count, 12 per entry and 4 for the next-directory
// offset, plus values over four bytes rounded up to even length: the seven bytes of "17.5.1" with
// its zero take 8.
std::uint32_t directorySize(const std::vector<Entry>& entries) {
    std::uint32_t size = 2 + static_cast<std::uint32_t>(entries.size()) * 12 + 4;
    for (const auto& e : entries)
        if (e.value.size() > 4)
            size += static_cast<std::uint32_t>((e.value.size() + 1) & ~std::size_t{1});
    return size;
}

// Writes a directory at `offset` (its position in the TIFF structure), values longer than four
// bytes right after it.
void writeDirectory(Bytes& out, const std::vector<Entry>& entries, std::uint32_t offset) {
    putU16(out, static_cast<std::uint16_t>(entries.size()));
    // Offsets in TIFF count from the start of the whole structure, not of the directory, so the
    // caller's offset is added in.
    std::uint32_t dataOffset = offset + 2 + static_cast<std::uint32_t>(entries.size()) * 12 + 4;
    Bytes data;
    for (const auto& e : entries) {
        putU16(out, e.tag);
        putU16(out, e.type);
        putU32(out, e.count);
        if (e.value.size() <= 4) {
            Bytes inline4 = e.value;
            // Short values sit at the start of the four-byte field with zeros after them:
            // orientation 1 becomes 00 01 00 00.
            inline4.resize(4, 0);
            out.insert(out.end(), inline4.begin(), inline4.end());
        } else {
            putU32(out, dataOffset + static_cast<std::uint32_t>(data.size()));
            data.insert(data.end(), e.value.begin(), e.value.end());
            // TIFF wants values to begin at even offsets, so an odd-length one gets a padding byte
            // that its count leaves out.
            if (data.size() % 2)
                data.push_back(0);
        }
    }
    putU32(out, 0); // no next directory
    out.insert(out.end(), data.begin(), data.end());
}

// A picture that depends on the seed: a diagonal gradient between two seed-chosen colours.
std::vector<std::uint8_t> pixels(const PhotoDescription& photo) {
    const std::uint32_t s = photo.seed * 2654435761u;
    const std::array<int, 3> from{static_cast<int>(s & 0xff), static_cast<int>((s >> 8) & 0xff),
                                  static_cast<int>((s >> 16) & 0xff)};
    // Each end channel is the complement of a different start channel, so the two colours can
    // never be equal: that would need a channel value of 127.5. Seed 1 runs from (177, 121, 55) to
    // (134, 200, 78).
    const std::array<int, 3> to{255 - from[1], 255 - from[2], 255 - from[0]};
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(photo.width * photo.height * 3));
    const int span = photo.width + photo.height - 2;
    for (int y = 0; y < photo.height; ++y)
        for (int x = 0; x < photo.width; ++x)
            for (int c = 0; c < 3; ++c) {
                // Runs from 0 in the top left corner to 255 in the bottom right; at 64 x 48 the
                // span is 63 + 47 = 110. A picture of a single pixel has span 0 and would divide
                // by zero without the test.
                const int t = span > 0 ? (x + y) * 255 / span : 0;
                rgb[static_cast<std::size_t>((y * photo.width + x) * 3 + c)] =
                    static_cast<std::uint8_t>(from[c] + (to[c] - from[c]) * t / 255);
            }
    return rgb;
}

void check(heif_error error, const char* what) {
    if (error.code != heif_error_Ok)
        throw std::runtime_error(std::string(what) + ": " +
                                 (error.message ? error.message : "libheif error"));
}

// The CRC-32 that PNG uses, with its table built once on first use. As the value is inverted on
// entry and on return, an earlier result can be passed as crc to continue over more data.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
    return ~crc;
}

void pngChunk(Bytes& out, const char* type, const Bytes& data) {
    putU32(out, static_cast<std::uint32_t>(data.size()));
    // The checksum covers the type and the data but not the length, so these two are joined first.
    // The type has to supply four characters.
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    putU32(out, crc32(typed.data(), typed.size()));
}

} // namespace

Bytes exifBlock(const PhotoDescription& photo) {
    const std::vector<Entry> exif{
        ascii(0x9003, photo.dateTimeOriginal), // DateTimeOriginal
        ascii(0x9004, photo.dateTimeOriginal), // DateTimeDigitized
        longValue(0xa002, static_cast<std::uint32_t>(photo.width)),
        longValue(0xa003, static_cast<std::uint32_t>(photo.height)),
    };
    // TIFF wants entries in ascending tag order. The Exif pointer must also stay last, because
    // main.back() replaces it below.
    std::vector<Entry> main{
        ascii(0x010f, photo.make), ascii(0x0110, photo.model),
        shortValue(0x0112, 1), // Orientation: upright
        ascii(0x0131, "17.5.1"),   ascii(0x0132, photo.dateTimeOriginal),
        longValue(0x8769, 0), // Exif IFD, filled in below
    };
    const std::uint32_t mainOffset = 8;
    // With the default description the main directory takes 78 bytes plus 6 + 14 + 8 + 20 for its
    // texts, 126 in all, so the Exif directory starts at 134. The pointer is stored inline, so
    // filling it in afterwards does not change that size.
    const std::uint32_t exifOffset = mainOffset + directorySize(main);
    main.back() = longValue(0x8769, exifOffset);

    Bytes out{'M', 'M', 0, 42};
    putU32(out, mainOffset);
    writeDirectory(out, main, mainOffset);
    writeDirectory(out, exif, exifOffset);
    return out;
}

Bytes heicPhoto(const PhotoDescription& photo) {
    // Declared before the encoder, image and handle, so the context is released after them.
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(),
                                                                        heif_context_free);
    if (!context)
        throw std::runtime_error("libheif: no context");
    heif_encoder* rawEncoder = nullptr;
    check(heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder),
          "HEVC encoder");
    std::unique_ptr<heif_encoder, decltype(&heif_encoder_release)> encoder(rawEncoder, heif_encoder_release);
    check(heif_encoder_set_lossy_quality(encoder.get(), 60), "encoder quality");
#ifdef _WIN32
    // The photos are tiny: no thread pool, whose NUMA placement wine refuses with a message per photo.
    check(heif_encoder_set_parameter_string(encoder.get(), "x265:pools", "none"), "encoder threads");
#endif

    heif_image* rawImage = nullptr;
    check(heif_image_create(photo.width, photo.height, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                            &rawImage),
          "image");
    std::unique_ptr<heif_image, decltype(&heif_image_release)> image(rawImage, heif_image_release);
    check(heif_image_add_plane(image.get(), heif_channel_interleaved, photo.width, photo.height, 8),
          "image plane");
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    const auto rgb = pixels(photo);
    // Copied row by row, because libheif may pad its rows: the stride can exceed the 192 bytes
    // that 64 pixels take.
    for (int y = 0; y < photo.height; ++y)
        std::memcpy(plane + static_cast<std::ptrdiff_t>(y) * stride, rgb.data() + y * photo.width * 3,
                    static_cast<std::size_t>(photo.width * 3));

    heif_image_handle* rawHandle = nullptr;
    check(heif_context_encode_image(context.get(), image.get(), encoder.get(), nullptr, &rawHandle),
          "encoding");
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(
        rawHandle, heif_image_handle_release);
    const Bytes exif = exifBlock(photo);
    // The metadata is attached to the coded picture through its handle, so this has to come after
    // encoding and before writing.
    check(heif_context_add_exif_metadata(context.get(), handle.get(), exif.data(),
                                         static_cast<int>(exif.size())),
          "EXIF");

    Bytes out;
    heif_writer writer{};
    writer.writer_api_version = 1;
    // libheif takes a plain function pointer, so the lambda captures nothing and reaches the
    // output vector through userdata. Appending lets the file arrive in several pieces.
    writer.write = [](heif_context*, const void* data, size_t size, void* userdata) -> heif_error {
        auto* target = static_cast<Bytes*>(userdata);
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        target->insert(target->end(), bytes, bytes + size);
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, "Success"};
    };
    check(heif_context_write(context.get(), &writer, &out), "writing");
    return out;
}

Bytes jpegPhoto(const PhotoDescription& photo) {
    std::unique_ptr<void, decltype(&tjDestroy)> compressor(tjInitCompress(), tjDestroy);
    if (!compressor)
        throw std::runtime_error("TurboJPEG: no compressor");
    const auto rgb = pixels(photo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer and no TJFLAG_NOREALLOC, TurboJPEG allocates the output itself, and it
    // must be given back with tjFree().
    if (tjCompress2(compressor.get(), rgb.data(), photo.width, 0, photo.height, TJPF_RGB, &buffer, &size,
                    TJSAMP_420, 85, 0) != 0) {
        const std::string reason = tjGetErrorStr2(compressor.get());
        tjFree(buffer);
        throw std::runtime_error("TurboJPEG: " + reason);
    }
    const Bytes exif = exifBlock(photo);
    Bytes out{0xff, 0xd8, 0xff, 0xe1};
    // A segment length counts its own two bytes and the six of the Exif prefix, but not the
    // marker. The default block of 228 bytes gives 236.
    putU16(out, static_cast<std::uint16_t>(2 + 6 + exif.size()));
    putText(out, std::string("Exif\0\0", 6));
    out.insert(out.end(), exif.begin(), exif.end());
    // The start marker was already written ahead of APP1, so the encoder's two bytes are skipped
    // to avoid a second one.
    out.insert(out.end(), buffer + 2, buffer + size); // the encoder's output after its start marker
    tjFree(buffer);
    return out;
}

Bytes pngImage(const PhotoDescription& photo, const std::string& comment) {
    const auto rgb = pixels(photo);
    // Each row is a filter byte followed by its pixels, so 64 x 48 gives 48 * 193 = 9264 bytes.
    Bytes raw;
    for (int y = 0; y < photo.height; ++y) {
        raw.push_back(0); // filter: none
        raw.insert(raw.end(), rgb.begin() + y * photo.width * 3, rgb.begin() + (y + 1) * photo.width * 3);
    }
    // zlib stream of stored deflate blocks.
    Bytes zlib{0x78, 0x01};
    std::size_t done = 0;
    do {
        // A stored block has a 16-bit length, so longer data is split. The length and its
        // complement go out low byte first, unlike the rest of the file: 9264 is written as 30 24
        // cf db.
        const std::size_t n = std::min<std::size_t>(raw.size() - done, 65535);
        const bool last = done + n == raw.size();
        zlib.push_back(last ? 1 : 0);
        zlib.push_back(static_cast<std::uint8_t>(n));
        zlib.push_back(static_cast<std::uint8_t>(n >> 8));
        zlib.push_back(static_cast<std::uint8_t>(~n));
        zlib.push_back(static_cast<std::uint8_t>(~n >> 8));
        zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(done),
                    raw.begin() + static_cast<std::ptrdiff_t>(done + n));
        done += n;
    } while (done < raw.size());
    // Adler-32 over the uncompressed bytes, which closes the zlib stream. Decoders check it, so it
    // must be taken from raw and not from the blocks.
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    putU32(zlib, (b << 16) | a);

    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes header;
    putU32(header, static_cast<std::uint32_t>(photo.width));
    putU32(header, static_cast<std::uint32_t>(photo.height));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8-bit RGB
    pngChunk(out, "IHDR", header);
    Bytes text;
    putText(text, "Comment");
    // A zero byte separates the keyword from the text in a tEXt chunk.
    text.push_back(0);
    putText(text, comment);
    pngChunk(out, "tEXt", text);
    pngChunk(out, "IDAT", zlib);
    pngChunk(out, "IEND", {});
    return out;
}

Bytes quickTimeMovie(std::uint32_t seed, const std::string& payload) {
    Bytes out;
    // Box sizes include their own eight header bytes: here 8 plus brand, version and one
    // compatible brand of 4 bytes each.
    putU32(out, 20);
    putText(out, "ftypqt  ");
    putU32(out, 0x20050300);
    putText(out, "qt  ");
    putU32(out, 8);
    putText(out, "wide");
    Bytes media(payload.begin(), payload.end());
    // The filler depends only on the seed, so the same seed and payload give the same file again.
    std::uint32_t x = seed * 747796405u + 2891336453u;
    for (int i = 0; i < 256; ++i) { // stands in for coded frames
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        media.push_back(static_cast<std::uint8_t>(x));
    }
    putU32(out, static_cast<std::uint32_t>(8 + media.size()));
    putText(out, "mdat");
    out.insert(out.end(), media.begin(), media.end());
    // The movie header is 108 bytes with its own size and type, and moov adds eight for its own. A
    // field added or removed below must change both numbers.
    putU32(out, 8 + 108);
    putText(out, "moov");
    putU32(out, 108);
    putText(out, "mvhd");
    putU32(out, 0);          // version, flags
    putU32(out, 3771590400); // creation time (seconds since 1904)
    putU32(out, 3771590400); // modification time
    putU32(out, 600);        // time scale
    putU32(out, 1800);       // duration: 3 s
    putU32(out, 0x00010000); // rate 1.0
    putU16(out, 0x0100);     // volume 1.0
    out.insert(out.end(), 10, 0);
    // The identity matrix: the first two columns are 16.16 fixed point, but the third is 2.30, so
    // its 1.0 is 0x40000000.
    for (std::uint32_t m : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u})
        putU32(out, m);
    out.insert(out.end(), 24, 0); // preview, poster, selection, current time
    putU32(out, 2);               // next track
    return out;
}

// The box goes at the end because HEIF locates its picture data by offsets into the file; bytes
// inserted earlier would shift that data away from them.
Bytes withHeifMarker(const Bytes& heif, const std::string& marker) {
    Bytes out = heif;
    putU32(out, static_cast<std::uint32_t>(8 + marker.size()));
    putText(out, "free");
    putText(out, marker);
    return out;
}

// Expects a file as jpegPhoto() builds it, with APP1 directly after the start marker, since the
// length is read from bytes 4 and 5 without a look at the marker. A length of 236 puts the new
// segment at byte 240. The marker text can have at most 65533 bytes, as its length field holds 16
// bits and counts itself.
Bytes withJpegMarker(const Bytes& jpeg, const std::string& marker) {
    // After SOI and the APP1 segment that follows it.
    const std::size_t app1End = 4 + ((static_cast<std::size_t>(jpeg[4]) << 8) | jpeg[5]);
    Bytes out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(app1End));
    out.push_back(0xff);
    out.push_back(0xfe);
    putU16(out, static_cast<std::uint16_t>(2 + marker.size()));
    putText(out, marker);
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(app1End), jpeg.end());
    return out;
}

} // namespace library_generator
