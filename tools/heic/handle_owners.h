#pragma once
// Owners of libheif and TurboJPEG handles: each releases its handle with the library's own call.

#include <libheif/heif.h>
#include <turbojpeg.h>

#include <memory>

namespace kellora_heic {

template <auto release> struct Release {
    template <typename T> void operator()(T* handle) const { release(handle); }
};

using ContextOwner = std::unique_ptr<heif_context, Release<heif_context_free>>;
using HandleOwner = std::unique_ptr<heif_image_handle, Release<heif_image_handle_release>>;
using ImageOwner = std::unique_ptr<heif_image, Release<heif_image_release>>;
using DecodingOptionsOwner = std::unique_ptr<heif_decoding_options, Release<heif_decoding_options_free>>;
using CompressorOwner = std::unique_ptr<void, Release<tjDestroy>>; // also a decompressor
using JpegBufferOwner = std::unique_ptr<unsigned char, Release<tjFree>>;

} // namespace kellora_heic
