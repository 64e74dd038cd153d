#include "jpeg_compression.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

// clang-format off: jpeglib.h needs FILE and size_t declared before it
#include <jerror.h>
#include <jpeglib.h>
// clang-format on

namespace kellora_heic {

namespace {

constexpr int jpegQuality = 92;

// libjpeg reports a failure by calling error_exit, which must not return: it jumps back to the
// point set in compressInto.
struct ErrorExit {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
};

[[noreturn]] void leave(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorExit*>(info->err)->jump, 1);
}

// Hands libjpeg the stream's storage; when it fills up, a storage twice as large takes its place.
struct StreamDestination {
    jpeg_destination_mgr manager{};
    JpegStream* stream = nullptr;
};

JpegStream& streamOf(j_compress_ptr info) {
    return *reinterpret_cast<StreamDestination*>(info->dest)->stream;
}

void startStream(j_compress_ptr info) {
    JpegStream& stream = streamOf(info);
    info->dest->next_output_byte = stream.storage.get();
    info->dest->free_in_buffer = stream.capacity;
}

boolean growStream(j_compress_ptr info) {
    JpegStream& stream = streamOf(info);
    // No C++ exception may pass through libjpeg's C frames: a failed allocation becomes libjpeg's own.
    std::uint8_t* larger = new (std::nothrow) std::uint8_t[stream.capacity * 2];
    if (larger == nullptr)
        ERREXIT(info, JERR_OUT_OF_MEMORY);
    std::memcpy(larger, stream.storage.get(), stream.capacity);
    stream.storage.reset(larger);
    info->dest->next_output_byte = larger + stream.capacity;
    info->dest->free_in_buffer = stream.capacity;
    stream.capacity *= 2;
    return TRUE;
}

void endStream(j_compress_ptr info) {
    JpegStream& stream = streamOf(info);
    stream.size = stream.capacity - info->dest->free_in_buffer;
}

// Everything that may fail inside libjpeg, after the jump point: a failure comes back here through
// leave(), across libjpeg's frames only, and nothing created in this function needs destroying.
bool compressInto(jpeg_compress_struct& info, ErrorExit& errors, StreamDestination& destination,
                  const UprightRows& picture, std::span<const std::uint8_t> iccProfile) {
    if (setjmp(errors.jump) != 0)
        return false;
    jpeg_create_compress(&info);
    info.dest = &destination.manager;
    info.image_width = static_cast<JDIMENSION>(picture.width());
    info.image_height = static_cast<JDIMENSION>(picture.height());
    info.input_components = 3;
    info.in_color_space = JCS_EXT_RGB;
    jpeg_set_defaults(&info); // YCbCr with 2x2 luma sampling (4:2:0), a JFIF header
    jpeg_set_quality(&info, jpegQuality, TRUE);
    info.dct_method = JDCT_IFAST;
    jpeg_start_compress(&info, TRUE);
    if (!iccProfile.empty())
        jpeg_write_icc_profile(&info, iccProfile.data(), static_cast<unsigned int>(iccProfile.size()));

    // One stripe of rows as tall as an MCU row: libjpeg compresses each as soon as it has it.
    const int stripeHeight = info.max_v_samp_factor * DCTSIZE;
    const JSAMPARRAY stripe =
        (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, info.image_width * 3,
                                  static_cast<JDIMENSION>(stripeHeight));
    while (info.next_scanline < info.image_height) {
        const int first = static_cast<int>(info.next_scanline);
        const int count = std::min(stripeHeight, picture.height() - first);
        picture.fill(first, count, stripe);
        JDIMENSION written = 0;
        while (written < static_cast<JDIMENSION>(count))
            written +=
                jpeg_write_scanlines(&info, stripe + written, static_cast<JDIMENSION>(count) - written);
    }
    jpeg_finish_compress(&info);
    return true;
}

} // namespace

bool compressJpeg(const UprightRows& picture, std::span<const std::uint8_t> iccProfile, JpegStream& jpeg,
                  std::string& error) {
    // A photo at quality 92 takes 2 to 4 bits a pixel; 12 leave room for any picture without a
    // second storage, and the pages never written cost no memory.
    jpeg.capacity = std::max<std::size_t>(
        std::size_t(picture.width()) * std::size_t(picture.height()) * 3 / 2, 64 * 1024);
    jpeg.storage.reset(new (std::nothrow) std::uint8_t[jpeg.capacity]);
    jpeg.size = 0;
    if (!jpeg.storage) {
        error = "memoria insuficiente";
        return false;
    }

    jpeg_compress_struct info{};
    ErrorExit errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = leave;
    StreamDestination destination;
    destination.stream = &jpeg;
    destination.manager.init_destination = startStream;
    destination.manager.empty_output_buffer = growStream;
    destination.manager.term_destination = endStream;

    const bool done = compressInto(info, errors, destination, picture, iccProfile);
    if (!done) {
        char text[JMSG_LENGTH_MAX] = {};
        (*errors.manager.format_message)(reinterpret_cast<j_common_ptr>(&info), text);
        error = text;
    }
    jpeg_destroy_compress(&info);
    return done;
}

} // namespace kellora_heic
