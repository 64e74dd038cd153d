#pragma once
// Builds HEIC files for the converter's tests with libheif's own encoder, and reads results back
// with readers independent of the converter: libheif's decoder, TurboJPEG's decompressor.

#include <cstdint>
#include <string>
#include <vector>

namespace heic_fixture {

using Bytes = std::vector<std::uint8_t>;

// A TIFF structure as a camera writes it: IFD0 with Make, Model, Orientation and the EXIF
// directory (DateTimeOriginal), and IFD1 (the thumbnail's directory) with an Orientation of its own.
struct TiffSpec {
    bool bigEndian = true;
    std::string make = "Kellora";
    std::string model = "Banco de pruebas";
    std::string dateTimeOriginal = "2023:05:17 10:20:30";
    std::uint16_t orientation = 6; // 0: no Orientation tag in IFD0
    std::size_t size = 0;          // zero bytes appended up to this size (0: no padding)
};

struct Tiff {
    Bytes bytes;
    std::size_t orientationAt = 0; // offset of IFD0's Orientation value; 0 when there is none
    // The bytes with IFD0's Orientation set to 1: what a carried block should hold.
    Bytes upright() const;
};

Tiff buildTiff(const TiffSpec& spec);

// HEIF EXIF item data: the TIFF header's offset (big-endian, counted from byte 4), then the payload.
Bytes exifBlock(std::uint32_t offset, const Bytes& payload);
Bytes withIdentifier(const Bytes& tiff); // "Exif\0\0" + tiff

struct ImageSpec {
    int width = 64;
    int height = 48;
    // How the stored picture is shown, as an EXIF Orientation value (1: as stored, 6: turned 90
    // degrees clockwise, ...): libheif writes it as irot and imir properties.
    int orientation = 1;
    std::vector<Bytes> exifBlocks{};
    Bytes iccProfile{}; // written as the image's "prof" colour profile when not empty
};

// Whether an orientation shows the stored picture turned by a quarter (width and height swapped).
bool quarterTurned(int orientation);

// Encodes a picture (a red band along the stored top edge over a gradient) as HEVC and writes the
// HEIC file; throws std::runtime_error when libheif fails.
void writeHeic(const std::string& path, const ImageSpec& spec);

struct Rgb {
    int width = 0;
    int height = 0;
    int stride = 0;
    Bytes pixels; // interleaved, stride bytes per row
    std::uint8_t red(int x, int y) const { return pixels[static_cast<std::size_t>(y) * stride + x * 3]; }
};

// libheif's decode of the primary image to interleaved 8-bit RGB, with its default options.
Rgb decodeHeic(const std::string& path);
// The EXIF blocks of the primary image, in the order libheif lists them.
std::vector<Bytes> exifBlocksOf(const std::string& path);
// What TurboJPEG makes of the pixels with the converter's settings (4:2:0, quality 92, fast DCT).
Bytes compressJpeg(const Rgb& image);
// TurboJPEG's decode of a JPEG stream to packed RGB; throws when it is not a JPEG.
Rgb decodeJpeg(const Bytes& jpeg);
// The ICC profile of the primary image as the file holds it (empty when it has none).
Bytes iccProfileOf(const std::string& path);

// A JPEG stream taken apart: the ICC profile its "ICC_PROFILE" APP2 segments carry (joined in the
// order of their sequence numbers) and the stream without those segments. Throws when the
// segments are numbered inconsistently.
struct IccSplit {
    Bytes profile;
    int segments = 0;
    Bytes rest;
};
IccSplit splitIcc(const Bytes& jpeg);

// Peak signal-to-noise ratio in dB of two images of the same size.
double psnr(const Rgb& a, const Rgb& b);

Bytes readFile(const std::string& path);
void writeFile(const std::string& path, const Bytes& bytes);

} // namespace heic_fixture
