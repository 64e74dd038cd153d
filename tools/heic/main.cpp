// kellora_heic: turns one HEIC/HEIF image into one JPEG file and carries the image's EXIF block
// over, as an APP1 segment right after the start-of-image marker.
//
//   kellora_heic INPUT OUTPUT
//
// Progress goes to standard output, every line beginning "ERROR" to standard error. Exit code 0
// after a complete conversion with the output written, 1 for wrong usage and every failure. The
// output file is only opened once the whole JPEG exists in memory.

#include "exif_segment.h"
#include "handle_owners.h"
#include "jpeg_compression.h"
#include "primary_rotation.h"
#include "upright_rows.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using kellora_heic::Bytes;
using kellora_heic::Channel;
using kellora_heic::JpegStream;
using kellora_heic::UprightRows;

// One path from the command line: as the file system opens it, and as the console shows it.
struct PathArgument {
    std::filesystem::path path;
    std::string text;
};

using kellora_heic::ContextOwner;
using kellora_heic::DecodingOptionsOwner;
using kellora_heic::HandleOwner;
using kellora_heic::ImageOwner;

int usage() {
    std::cout << "Uso:\n"
              << "  heic_tool_exif.exe entrada.HEIC salida.JPG\n";
    return 1;
}

int fail(const char* lead, const std::string& detail = {}) {
    std::cerr << lead << detail << "\n";
    return 1;
}

// Hands the input file to libheif. On Windows its path may hold characters the ANSI code page
// cannot express, so the file is read through its wide path and libheif parses the bytes in place
// (storage must outlive the context).
heif_error readInput(heif_context* context, const PathArgument& input, [[maybe_unused]] Bytes& storage) {
#ifdef _WIN32
    const heif_error cannotOpen{heif_error_Input_does_not_exist, heif_suberror_Unspecified,
                                "Error opening file"};
    std::ifstream file(input.path, std::ios::binary | std::ios::ate);
    if (!file)
        return cannotOpen;
    const std::streamoff size = file.tellg();
    if (size < 0)
        return cannotOpen;
    storage.resize(static_cast<std::size_t>(size));
    file.seekg(0);
    if (!file.read(reinterpret_cast<char*>(storage.data()), static_cast<std::streamsize>(storage.size())))
        return cannotOpen;
    return heif_context_read_from_memory_without_copy(context, storage.data(), storage.size(), nullptr);
#else
    return heif_context_read_from_file(context, input.text.c_str(), nullptr);
#endif
}

// The whole file in one write. Closing is checked too: bytes still buffered are written then.
bool save_jpeg_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file)
        return false;
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file.close();
    return !file.fail();
}

// The colour channels of the decoded picture and its stored size, when it has three 8-bit
// channels: planar ones, or one interleaved plane with room for three samples a pixel.
struct DecodedChannels {
    std::array<Channel, 3> channels;
    int width = 0;
    int height = 0;
};

std::optional<DecodedChannels> channelsOf(const heif_image* image, bool planar) {
    DecodedChannels decoded;
    if (!planar) {
        int stride = 0;
        const std::uint8_t* pixels = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
        decoded.width = heif_image_get_width(image, heif_channel_interleaved);
        decoded.height = heif_image_get_height(image, heif_channel_interleaved);
        if (pixels == nullptr || static_cast<std::int64_t>(stride) < std::int64_t{decoded.width} * 3)
            return std::nullopt;
        for (std::size_t c = 0; c < 3; ++c)
            decoded.channels[c] = {pixels + c, 3, stride};
        return decoded;
    }
    const std::array<heif_channel, 3> names{heif_channel_R, heif_channel_G, heif_channel_B};
    for (std::size_t c = 0; c < 3; ++c) {
        int stride = 0;
        const std::uint8_t* samples = heif_image_get_plane_readonly(image, names[c], &stride);
        const int width = heif_image_get_width(image, names[c]);
        const int height = heif_image_get_height(image, names[c]);
        if (samples == nullptr || heif_image_get_bits_per_pixel_range(image, names[c]) != 8 ||
            stride < width || (c > 0 && (width != decoded.width || height != decoded.height)))
            return std::nullopt;
        decoded.channels[c] = {samples, 1, stride};
        decoded.width = width;
        decoded.height = height;
    }
    return decoded;
}

// The image's ICC profile as the file holds it; empty when it has none (a colour description by
// numbers alone, "nclx", has no counterpart in a JPEG and is not carried).
Bytes iccProfileOf(const heif_image_handle* handle) {
    Bytes profile(heif_image_handle_get_raw_color_profile_size(handle));
    if (!profile.empty() &&
        heif_image_handle_get_raw_color_profile(handle, profile.data()).code != heif_error_Ok)
        profile.clear();
    return profile;
}

int convert(const PathArgument& input, const PathArgument& output) {
    std::cout << "========================================\n"
              << "   LABORATORIO HEIC + EXIF - KELLORA\n"
              << "========================================\n\n"
              << "Entrada: " << input.text << "\n";

    // The owners below are declared in the order the handles are obtained, so every way out
    // releases in the reverse order: decoding options, image, image handle, context.
    Bytes inputBytes;
    ContextOwner context(heif_context_alloc());
    if (!context)
        return fail("ERROR: no se pudo crear contexto libheif.");

#ifdef KELLORA_HEIC_DECODING_THREADS
    // How many threads of its own libheif decodes the tiles of a grid image on (0: on this one);
    // the build sets the number, so that a newer libheif's default cannot change it unnoticed.
    heif_context_set_max_decoding_threads(context.get(), KELLORA_HEIC_DECODING_THREADS);
#endif
    heif_error error = readInput(context.get(), input, inputBytes);
    if (error.code != heif_error_Ok)
        return fail("ERROR leyendo HEIC: ", error.message);

    heif_image_handle* primary = nullptr;
    error = heif_context_get_primary_image_handle(context.get(), &primary);
    HandleOwner handle(primary);
    if (error.code != heif_error_Ok)
        return fail("ERROR obteniendo imagen primaria: ", error.message);

    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    std::cout << "Resolucion: " << width << " x " << height << "\n";

    const int exifBlocks = heif_image_handle_get_number_of_metadata_blocks(handle.get(), "Exif");
    std::cout << "Bloques EXIF: " << exifBlocks << "\n";

    Bytes exif;
    if (exifBlocks > 0) {
        std::vector<heif_item_id> ids(static_cast<std::size_t>(exifBlocks));
        const int listed =
            heif_image_handle_get_list_of_metadata_block_IDs(handle.get(), "Exif", ids.data(), exifBlocks);
        if (listed > 0) {
            exif.resize(heif_image_handle_get_metadata_size(handle.get(), ids[0]));
            error = heif_image_handle_get_metadata(handle.get(), ids[0], exif.data());
            if (error.code != heif_error_Ok)
                return fail("ERROR obteniendo EXIF: ", error.message);
            std::cout << "EXIF recuperado: " << exif.size() << " bytes\n";
        }
    }

    // With the rotation known from the file, the picture is decoded as stored and turned row by row
    // as the compressor takes it; otherwise libheif turns (and mirrors or crops) a copy of it.
    const std::optional<int> rotation = kellora_heic::readPrimaryRotation(input.path);
    DecodingOptionsOwner options(heif_decoding_options_alloc());
    if (!options)
        return fail("ERROR decodificando HEIC: ", "sin memoria");
    options->ignore_transformations = rotation.has_value();
    // 8-bit pictures, every iPhone photo among them, are asked for as planar RGB: that is the form
    // libheif assembles a tiled image in, so it hands the planes over without converting them
    // again. Deeper pictures come as interleaved RGB, which libheif brings to 8 bits.
    const bool planar = heif_image_handle_get_luma_bits_per_pixel(handle.get()) == 8 &&
                        heif_image_handle_get_chroma_bits_per_pixel(handle.get()) == 8;
    heif_image* decoded = nullptr;
    error = heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB,
                              planar ? heif_chroma_444 : heif_chroma_interleaved_RGB, options.get());
    ImageOwner image(decoded);
    if (error.code != heif_error_Ok)
        return fail("ERROR decodificando HEIC: ", error.message);

    // A picture smaller than the image handle says (a file whose sizes disagree) must not be read
    // as if it had the stated size.
    const std::optional<DecodedChannels> channels = channelsOf(image.get(), planar);
    if (!channels)
        return fail("ERROR obteniendo plano RGB.");
    UprightRows picture(channels->channels, channels->width, channels->height, rotation.value_or(0));
    if (picture.width() < width || picture.height() < height)
        return fail("ERROR obteniendo plano RGB.");
    picture.cropTo(width, height);
    std::cout << "Stride RGB: " << width * 3 << " bytes\n";

    JpegStream baseJpeg;
    std::string compressionError;
    if (!kellora_heic::compressJpeg(picture, iccProfileOf(handle.get()), baseJpeg, compressionError))
        return fail("ERROR creando JPEG: ", compressionError);
    image.reset(); // the decoded picture is the largest thing held; the rest needs far less
    std::cout << "JPEG base generado: " << baseJpeg.size << " bytes\n";

    Bytes finalJpeg;
    std::span<const std::uint8_t> written = baseJpeg.bytes();
    if (exif.empty()) {
        std::cout << "No habia EXIF para insertar.\n";
    } else {
        if (!kellora_heic::insert_exif_segment(baseJpeg.bytes(), exif, finalJpeg))
            return fail("ERROR insertando EXIF en JPEG.");
        // The pixels are already upright (turned above, or by libheif, by the file's irot/imir
        // properties); an Orientation tag left as it was would make viewers turn them a second time.
        kellora_heic::resetOrientation(kellora_heic::carriedTiff(finalJpeg));
        baseJpeg = {};
        written = finalJpeg;
        std::cout << "EXIF insertado en JPEG.\n";
    }

    if (!save_jpeg_file(output.path, written))
        return fail("ERROR guardando: ", output.text);

    std::cout << "\n========================================\n"
              << "       CONVERSION COMPLETADA\n"
              << "========================================\n"
              << "Salida: " << output.text << "\n"
              << "Tamano JPEG final: " << written.size() << " bytes\n"
              << "EXIF incluido: " << (exif.empty() ? "NO" : "SI") << "\n";
    return 0;
}

#ifdef _WIN32
// The console text of a wide argument: UTF-8, so every character of a path survives, whatever
// the ANSI code page. The console is switched to UTF-8 to show it; a pipe receives the bytes.
std::string consoleText(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
    result.pop_back();
    return result;
}
#endif

} // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    SetConsoleOutputCP(CP_UTF8);
    if (argc != 3)
        return usage();
    return convert({argv[1], consoleText(argv[1])}, {argv[2], consoleText(argv[2])});
}
#else
int main(int argc, char** argv) {
    if (argc != 3)
        return usage();
    return convert({argv[1], argv[1]}, {argv[2], argv[2]});
}
#endif
