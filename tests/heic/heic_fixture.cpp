/*
 * Builds the inputs for HEIC conversion tests and takes the results apart again. TIFF bytes made
 * to a spec are wrapped into EXIF blocks and written with a drawn picture and an optional colour
 * profile into a HEIC file through libheif. Other helpers read such a file back as pixels, profile
 * or EXIF blocks, compress and decode JPEG through TurboJPEG, separate ICC segments from a JPEG
 * stream and measure how close two pictures are. Library failures turn into exceptions, and owner
 * types release the C handles when one is thrown.
 */
#include "heic_fixture.h"
#include "handle_owners.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>

namespace heic_fixture {

namespace {

using Context = kellora_heic::ContextOwner;
using Handle = kellora_heic::HandleOwner;
using Image = kellora_heic::ImageOwner;
using TurboJpeg = kellora_heic::CompressorOwner;
using TurboJpegBuffer = kellora_heic::JpegBufferOwner;
using Encoder = std::unique_ptr<heif_encoder, kellora_heic::Release<heif_encoder_release>>;
using EncodingOptions =
    std::unique_ptr<heif_encoding_options, kellora_heic::Release<heif_encoding_options_free>>;

// Copies the library's message into the exception, prefixed with the step that failed, so callers
// need no error handling of their own.
void check(heif_error error, const char* what) {
    if (error.code != heif_error_Ok)
        throw std::runtime_error(std::string(what) + ": " + error.message);
}

Context readHeif(const std::string& path) {
    Context context(heif_context_alloc());
    check(heif_context_read_from_file(context.get(), path.c_str(), nullptr), "reading HEIF");
    return context;
}

// The raw pointer gets its owner only after the check, when the call is known to have filled it.
Handle primaryOf(const Context& context) {
    heif_image_handle* handle = nullptr;
    check(heif_context_get_primary_image_handle(context.get(), &handle), "primary image");
    return Handle(handle);
}

// Appends TIFF fields in one byte order and knows nothing of the layout: offsets are worked out by
// the caller, who must append the parts in the order those offsets assume.
class TiffWriter {
public:
    explicit TiffWriter(bool bigEndian) : _bigEndian(bigEndian) {}

    // Writable access, which buildTiff uses to set the byte-order mark, to pad the end and to move
    // the result out.
    Bytes& bytes() { return _bytes; }
    std::size_t size() const { return _bytes.size(); }
    // Only the low 16 bits are written; anything above them is dropped by the casts. 0x0112 gives
    // 01 12 in big-endian order and 12 01 in little-endian order.
    void u16(std::uint32_t value) {
        const auto high = static_cast<std::uint8_t>(value >> 8), low = static_cast<std::uint8_t>(value);
        _bytes.insert(_bytes.end(), _bigEndian ? std::initializer_list<std::uint8_t>{high, low}
                                               : std::initializer_list<std::uint8_t>{low, high});
    }
    // Swapping the halves here and the bytes in u16 yields the full order: 62 becomes 00 00 00 3E
    // or 3E 00 00 00.
    void u32(std::uint32_t value) {
        _bigEndian ? (u16(value >> 16), u16(value & 0xFFFF)) : (u16(value & 0xFFFF), u16(value >> 16));
    }
    // The closing zero belongs to the string's count in TIFF, which is why buildTiff's length adds
    // one.
    void text(const std::string& value) {
        _bytes.insert(_bytes.end(), value.begin(), value.end());
        _bytes.push_back(0);
    }
    // Takes 12 bytes: 2 for the tag, 2 for the type, 4 for the count and 4 for the value. For the
    // strings the last field holds the offset of the text.
    void entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        u16(tag), u16(type), u32(count), u32(value);
    }
    // A SHORT entry keeps its value in the first two bytes of the value field. Answers where.
    std::size_t shortEntry(std::uint16_t tag, std::uint16_t value) {
        u16(tag), u16(3), u32(1);
        // Taken after tag, type and count, so it is 8 bytes past the start of the entry.
        const std::size_t at = size();
        u16(value), u16(0);
        return at;
    }

private:
    bool _bigEndian;
    Bytes _bytes;
};

constexpr std::uint16_t asciiType = 2, longType = 4;

} // namespace

// Gives the expected bytes after a reset: a copy with IFD0's Orientation set to 1 in the TIFF's
// own byte order. Without that entry the copy is unchanged.
Bytes Tiff::upright() const {
    Bytes result = bytes;
    if (orientationAt != 0) {
        const bool bigEndian = bytes[0] == 'M';
        result[orientationAt] = bigEndian ? 0 : 1;
        result[orientationAt + 1] = bigEndian ? 1 : 0;
    }
    return result;
}

// Lays out the header, IFD0, IFD1, the Exif directory and then the three strings. All offsets are
// computed before anything is written, so a change in the order or size of a part must be made in
// both places. With an Orientation entry, IFD1 starts at 62, the Exif directory at 80 and the
// first string at 98; without one, each moves 12 bytes forward to 50, 68 and 86.
Tiff buildTiff(const TiffSpec& spec) {
    const auto length = [](const std::string& text) { return static_cast<std::uint32_t>(text.size() + 1); };
    const std::uint32_t ifd0 = 8;
    const std::uint32_t ifd0Entries = spec.orientation != 0 ? 4 : 3;
    // A directory is a 2-byte count, 12 bytes per entry and a 4-byte offset of the next directory:
    // 8 + 2 + 48 + 4 = 62 for four entries.
    const std::uint32_t ifd1 = ifd0 + 2 + 12 * ifd0Entries + 4;
    const std::uint32_t exifIfd = ifd1 + 2 + 12 + 4;
    const std::uint32_t makeAt = exifIfd + 2 + 12 + 4;
    const std::uint32_t modelAt = makeAt + length(spec.make);
    const std::uint32_t dateAt = modelAt + length(spec.model);

    Tiff tiff;
    TiffWriter out(spec.bigEndian);
    out.bytes() = spec.bigEndian ? Bytes{'M', 'M'} : Bytes{'I', 'I'};
    out.u16(42);
    out.u32(ifd0);
    out.u16(ifd0Entries);
    // TIFF wants the entries of a directory in ascending tag order, so a new one has to go in at
    // its place and be counted in ifd0Entries.
    out.entry(0x010F, asciiType, length(spec.make), makeAt);
    out.entry(0x0110, asciiType, length(spec.model), modelAt);
    if (spec.orientation != 0)
        tiff.orientationAt = out.shortEntry(0x0112, spec.orientation);
    out.entry(0x8769, longType, 1, exifIfd);
    // The link from IFD0 to IFD1; the zeros written after the other two directories end their
    // chains.
    out.u32(ifd1);
    out.u16(1);
    // Fixed at 6 whatever the spec says, and its position is not recorded, so a reset that strays
    // into IFD1 shows up as a changed byte.
    out.shortEntry(0x0112, 6);
    out.u32(0);
    out.u16(1);
    out.entry(0x9003, asciiType, length(spec.dateTimeOriginal), dateAt);
    out.u32(0);
    // Same order as makeAt, modelAt and dateAt, with nothing in between.
    out.text(spec.make);
    out.text(spec.model);
    out.text(spec.dateTimeOriginal);
    // Pads with zeros up to the requested size and never shortens: a size below the natural one
    // has no effect.
    if (spec.size > out.size())
        out.bytes().resize(spec.size, 0);
    tiff.bytes = std::move(out.bytes());
    return tiff;
}

// Both are sized once and filled in place: growing a short vector by insert makes MinGW's g++ 12
// warn about a copy it never does (-Warray-bounds).
Bytes exifBlock(std::uint32_t offset, const Bytes& payload) {
    // The four bytes in front hold the offset in big-endian order whatever the payload's own
    // order: 6 is written as 00 00 00 06.
    Bytes block(4 + payload.size());
    for (std::size_t i = 0; i < 4; ++i)
        block[i] = static_cast<std::uint8_t>(offset >> (24 - 8 * i));
    std::copy(payload.begin(), payload.end(), block.begin() + 4);
    return block;
}

// The identifier is 6 bytes long, so an exifBlock around this payload needs the offset 6 to point
// at the TIFF header.
Bytes withIdentifier(const Bytes& tiff) {
    const Bytes identifier{'E', 'x', 'i', 'f', 0, 0};
    Bytes payload(identifier.size() + tiff.size());
    std::copy(identifier.begin(), identifier.end(), payload.begin());
    std::copy(tiff.begin(), tiff.end(), payload.begin() + static_cast<std::ptrdiff_t>(identifier.size()));
    return payload;
}

// The order matters: the profile must be on the image before it is encoded, the EXIF blocks need
// the handle that encoding returns, and the file is written last so that it contains them.
void writeHeic(const std::string& path, const ImageSpec& spec) {
    Context context(heif_context_alloc());
    heif_encoder* rawEncoder = nullptr;
    check(heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder),
          "HEVC encoder");
    Encoder encoder(rawEncoder);
    check(heif_encoder_set_lossy_quality(encoder.get(), 90), "encoder quality");

    heif_image* rawImage = nullptr;
    check(heif_image_create(spec.width, spec.height, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                            &rawImage),
          "image");
    Image image(rawImage);
    check(heif_image_add_plane(image.get(), heif_channel_interleaved, spec.width, spec.height, 8), "plane");
    int stride = 0;
    std::uint8_t* pixels = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    for (int y = 0; y < spec.height; ++y) {
        for (int x = 0; x < spec.width; ++x) {
            // Rows are stride bytes apart, which may be more than width * 3, so the row start
            // cannot be derived from the width.
            std::uint8_t* pixel = pixels + static_cast<std::ptrdiff_t>(y) * stride + x * 3;
            // The top quarter is a red band over a gradient, so a turned or mirrored picture
            // differs clearly from an upright one. For a height of 64 the band covers rows 0 to
            // 15.
            const bool band = y < spec.height / 4;
            // Since x stays below width, the sum runs from 20 to at most 119 and fits a byte; the
            // green sum stays below 190 likewise.
            pixel[0] = band ? 230 : static_cast<std::uint8_t>(20 + 100 * x / spec.width);
            pixel[1] = band ? 30 : static_cast<std::uint8_t>(40 + 150 * y / spec.height);
            pixel[2] = band ? 30 : 160;
        }
    }

    if (!spec.iccProfile.empty())
        check(heif_image_set_raw_color_profile(image.get(), "prof", spec.iccProfile.data(),
                                               spec.iccProfile.size()),
              "colour profile");

    EncodingOptions options(heif_encoding_options_alloc());
    // The pixels above are drawn the same for each orientation; the value only goes to the encoder
    // along with them.
    options->image_orientation = static_cast<heif_orientation>(spec.orientation);
    heif_image_handle* rawHandle = nullptr;
    check(heif_context_encode_image(context.get(), image.get(), encoder.get(), options.get(), &rawHandle),
          "encode");
    Handle handle(rawHandle);
    // Blocks go in unaltered and in the order of the spec, so malformed ones can be stored as
    // well.
    for (const Bytes& block : spec.exifBlocks)
        check(heif_context_add_generic_metadata(context.get(), handle.get(), block.data(),
                                                static_cast<int>(block.size()), "Exif", nullptr),
              "EXIF block");
    check(heif_context_write_to_file(context.get(), path.c_str()), "writing HEIF");
}

// Orientations 5 to 8 involve a quarter turn, so width and height trade places; 1 to 4 keep them.
bool quarterTurned(int orientation) {
    return orientation >= 5 && orientation <= 8;
}

Bytes iccProfileOf(const std::string& path) {
    Context context = readHeif(path);
    Handle handle = primaryOf(context);
    Bytes profile(heif_image_handle_get_raw_color_profile_size(handle.get()));
    // A size of zero means there is no raw profile to fetch, and the result stays empty.
    if (!profile.empty())
        check(heif_image_handle_get_raw_color_profile(handle.get(), profile.data()), "colour profile");
    return profile;
}

// Returns the stream without its ICC segments, the joined profile and the number of segments it
// came in. Inconsistent numbering or a segment that overruns the stream throws.
IccSplit splitIcc(const Bytes& jpeg) {
    if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        throw std::runtime_error("not a JPEG stream");
    // The explicit length keeps the closing zero in the string; without it the constructor would
    // stop there and compare only 11 characters.
    const std::string identifier("ICC_PROFILE\0", 12);
    IccSplit split;
    split.rest.assign(jpeg.begin(), jpeg.begin() + 2);
    std::vector<Bytes> chunks;
    std::size_t at = 2;
    // Marker segments up to the start of the scan; the rest of the stream is kept as it is.
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
        // The big-endian length counts its own two bytes but not the marker: a length of 00 10
        // puts the end at at + 18.
        const std::size_t end = at + 2 + (std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3]);
        if (end > jpeg.size())
            throw std::runtime_error("a segment runs past the stream");
        // 4 bytes of marker and length, 12 of identifier and 2 of numbering make 18, so the reads
        // at at + 16 and at + 17 below stay inside the segment.
        const bool icc = jpeg[at + 1] == 0xE2 && end - at >= 4 + identifier.size() + 2 &&
                         std::equal(identifier.begin(), identifier.end(), jpeg.begin() + at + 4);
        if (icc) {
            const std::size_t sequence = jpeg[at + 16], count = jpeg[at + 17];
            // The first ICC segment sets the expected count, and later ones have to repeat it.
            if (chunks.empty())
                chunks.resize(count);
            // Sequence numbers start at 1. The range tests come before the lookup, so a 0 or a
            // number above the count throws before it can index outside chunks.
            if (count != chunks.size() || sequence < 1 || sequence > count || !chunks[sequence - 1].empty())
                throw std::runtime_error("ICC segments numbered inconsistently");
            chunks[sequence - 1].assign(jpeg.begin() + at + 18, jpeg.begin() + end);
            ++split.segments;
        } else {
            split.rest.insert(split.rest.end(), jpeg.begin() + at, jpeg.begin() + end);
        }
        at = end;
    }
    // Catches gaps: two segments that both announce a count of three end up here.
    if (split.segments != static_cast<int>(chunks.size()))
        throw std::runtime_error("ICC segments missing");
    // Joined by sequence number, not by position in the stream.
    for (const Bytes& chunk : chunks)
        split.profile.insert(split.profile.end(), chunk.begin(), chunk.end());
    split.rest.insert(split.rest.end(), jpeg.begin() + at, jpeg.end());
    return split;
}

// Passing no decoding options means libheif's defaults, which apply the rotation and mirroring
// stored in the file. The size is therefore read from the decoded image.
Rgb decodeHeic(const std::string& path) {
    Context context = readHeif(path);
    Handle handle = primaryOf(context);
    heif_image* rawImage = nullptr;
    check(
        heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr),
        "decode");
    Image image(rawImage);
    Rgb result;
    result.width = heif_image_get_width(image.get(), heif_channel_interleaved);
    result.height = heif_image_get_height(image.get(), heif_channel_interleaved);
    const std::uint8_t* plane =
        heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &result.stride);
    if (plane == nullptr)
        throw std::runtime_error("no interleaved plane");
    // Copies whole rows with their padding, because the plane belongs to the image, which is
    // released on return. Readers must step by stride.
    result.pixels.assign(plane, plane + static_cast<std::ptrdiff_t>(result.stride) * result.height);
    return result;
}

std::vector<Bytes> exifBlocksOf(const std::string& path) {
    Context context = readHeif(path);
    Handle handle = primaryOf(context);
    const int count = heif_image_handle_get_number_of_metadata_blocks(handle.get(), "Exif");
    // A negative count is treated as zero, since the cast to size_t would otherwise ask for a huge
    // vector.
    std::vector<heif_item_id> ids(static_cast<std::size_t>(std::max(count, 0)));
    const int listed =
        heif_image_handle_get_list_of_metadata_block_IDs(handle.get(), "Exif", ids.data(), count);
    std::vector<Bytes> blocks;
    // Goes by the number of IDs actually filled in, not by the count asked for earlier.
    for (int i = 0; i < listed; ++i) {
        Bytes block(heif_image_handle_get_metadata_size(handle.get(), ids[static_cast<std::size_t>(i)]));
        check(heif_image_handle_get_metadata(handle.get(), ids[static_cast<std::size_t>(i)], block.data()),
              "EXIF block");
        blocks.push_back(std::move(block));
    }
    return blocks;
}

Bytes compressJpeg(const Rgb& image) {
    TurboJpeg compressor(tjInitCompress());
    if (!compressor)
        throw std::runtime_error(tjGetErrorStr());
    // A null buffer with size 0 lets TurboJPEG allocate the output itself.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const int status = tjCompress2(compressor.get(), image.pixels.data(), image.width, image.stride,
                                   image.height, TJPF_RGB, &buffer, &size, TJSAMP_420, 92, TJFLAG_FASTDCT);
    // Takes ownership before the status is looked at, so the buffer is released on the throwing
    // path too.
    TurboJpegBuffer owner(buffer);
    if (status != 0)
        throw std::runtime_error(tjGetErrorStr2(compressor.get()));
    return Bytes(buffer, buffer + size);
}

// Reads the header first, because the pixel buffer must be sized before decoding. Rows are packed
// without padding, so the stride is exactly width * 3.
Rgb decodeJpeg(const Bytes& jpeg) {
    TurboJpeg decompressor(tjInitDecompress());
    if (!decompressor)
        throw std::runtime_error(tjGetErrorStr());
    Rgb result;
    int subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(decompressor.get(), jpeg.data(), jpeg.size(), &result.width, &result.height,
                            &subsampling, &colorspace) != 0)
        throw std::runtime_error(tjGetErrorStr2(decompressor.get()));
    result.stride = result.width * 3;
    result.pixels.resize(static_cast<std::size_t>(result.stride) * result.height);
    if (tjDecompress2(decompressor.get(), jpeg.data(), jpeg.size(), result.pixels.data(), result.width,
                      result.stride, result.height, TJPF_RGB, 0) != 0)
        throw std::runtime_error(tjGetErrorStr2(decompressor.get()));
    return result;
}

// Peak signal-to-noise ratio in decibels over all three channels; higher means closer. If each
// sample differs by 1, the mean square is 1 and the result is 10 * log10(65025), about 48.1.
double psnr(const Rgb& a, const Rgb& b) {
    if (a.width != b.width || a.height != b.height)
        throw std::runtime_error("images differ in size");
    double squares = 0;
    for (int y = 0; y < a.height; ++y) {
        // Each image steps by its own stride, so a padded HEIC decode can be compared with a
        // packed JPEG decode; the padding is left out of the sum.
        const std::uint8_t* rowA = a.pixels.data() + static_cast<std::ptrdiff_t>(y) * a.stride;
        const std::uint8_t* rowB = b.pixels.data() + static_cast<std::ptrdiff_t>(y) * b.stride;
        for (int i = 0; i < a.width * 3; ++i) {
            const double difference = double(rowA[i]) - double(rowB[i]);
            squares += difference * difference;
        }
    }
    const double meanSquare = squares / (double(a.width) * a.height * 3);
    // Identical pictures would divide by zero, so they yield infinity, which passes any lower
    // bound.
    return meanSquare == 0 ? std::numeric_limits<double>::infinity()
                           : 10 * std::log10(255.0 * 255.0 / meanSquare);
}

Bytes readFile(const std::string& path) {
    // Binary mode keeps Windows from translating line ends inside the data.
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot open " + path);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Flushing here brings out errors from buffered data; the destructor would close the file
    // without reporting them.
    if (!file.flush())
        throw std::runtime_error("cannot write " + path);
}

} // namespace heic_fixture
