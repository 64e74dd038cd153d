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

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using kellora_heic::Bytes;

constexpr int jpegQuality = 92;

// One path from the command line: as the file system opens it, and as the console shows it.
struct PathArgument {
    std::filesystem::path path;
    std::string text;
};

using kellora_heic::CompressorOwner;
using kellora_heic::ContextOwner;
using kellora_heic::HandleOwner;
using kellora_heic::ImageOwner;
using kellora_heic::JpegBufferOwner;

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
bool save_jpeg_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file)
        return false;
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file.close();
    return !file.fail();
}

// A plane narrower or shorter than the image handle says (a file whose sizes disagree) must not
// be handed to the compressor, which reads width x height pixels from it.
bool planeCovers(const heif_image* image, int stride, int width, int height) {
    return heif_image_get_width(image, heif_channel_interleaved) >= width &&
           heif_image_get_height(image, heif_channel_interleaved) >= height &&
           static_cast<std::int64_t>(stride) >= std::int64_t{width} * 3;
}

int convert(const PathArgument& input, const PathArgument& output) {
    std::cout << "========================================\n"
              << "   LABORATORIO HEIC + EXIF - KELLORA\n"
              << "========================================\n\n"
              << "Entrada: " << input.text << "\n";

    // The owners below are declared in the order the handles are obtained, so every way out
    // releases in the reverse order: compressor, image, image handle, context.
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

    heif_image* decoded = nullptr;
    error =
        heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr);
    ImageOwner image(decoded);
    if (error.code != heif_error_Ok)
        return fail("ERROR decodificando HEIC: ", error.message);

    int stride = 0;
    const std::uint8_t* pixels =
        heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (pixels == nullptr || !planeCovers(image.get(), stride, width, height))
        return fail("ERROR obteniendo plano RGB.");
    std::cout << "Stride RGB: " << stride << " bytes\n";

    CompressorOwner compressor(tjInitCompress());
    if (!compressor)
        return fail("ERROR inicializando TurboJPEG: ", tjGetErrorStr());

    unsigned char* compressed = nullptr;
    unsigned long compressedSize = 0;
    const int status = tjCompress2(compressor.get(), pixels, width, stride, height, TJPF_RGB, &compressed,
                                   &compressedSize, TJSAMP_420, jpegQuality, TJFLAG_FASTDCT);
    JpegBufferOwner compressedOwner(compressed);
    if (status != 0)
        return fail("ERROR creando JPEG: ", tjGetErrorStr());
    Bytes baseJpeg(compressed, compressed + compressedSize);
    compressedOwner.reset();
    compressor.reset();
    std::cout << "JPEG base generado: " << baseJpeg.size() << " bytes\n";

    Bytes finalJpeg;
    if (exif.empty()) {
        finalJpeg = std::move(baseJpeg);
        std::cout << "No habia EXIF para insertar.\n";
    } else {
        if (!kellora_heic::insert_exif_segment(baseJpeg, exif, finalJpeg))
            return fail("ERROR insertando EXIF en JPEG.");
        // libheif has already turned the pixels upright by the file's irot/imir properties; an
        // Orientation tag left as it was would make viewers turn them a second time.
        kellora_heic::resetOrientation(kellora_heic::carriedTiff(finalJpeg));
        std::cout << "EXIF insertado en JPEG.\n";
    }

    if (!save_jpeg_file(output.path, finalJpeg))
        return fail("ERROR guardando: ", output.text);

    std::cout << "\n========================================\n"
              << "       CONVERSION COMPLETADA\n"
              << "========================================\n"
              << "Salida: " << output.text << "\n"
              << "Tamano JPEG final: " << finalJpeg.size() << " bytes\n"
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
