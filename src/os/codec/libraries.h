// The image decoders' libraries (libjpeg-turbo, libwebp with its demuxer,
// giflib), opened when the first image of their format is decoded: a
// process that shows none (a first frame of text and boxes) maps none of
// their pages. Each table holds the library's functions under their own
// names; the inline helpers of the headers (WebPGetFeatures, WebPDemux,
// jpeg_create_decompress) are spelt here as the headers spell them.
#pragma once

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <gif_lib.h>
#include <jpeglib.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <string>

namespace os::codec::detail {

struct JpegLibrary {
  decltype(&::jpeg_std_error) jpeg_std_error = nullptr;
  decltype(&::jpeg_CreateDecompress) jpeg_CreateDecompress = nullptr;
  decltype(&::jpeg_destroy_decompress) jpeg_destroy_decompress = nullptr;
  decltype(&::jpeg_mem_src) jpeg_mem_src = nullptr;
  decltype(&::jpeg_read_header) jpeg_read_header = nullptr;
  decltype(&::jpeg_calc_output_dimensions) jpeg_calc_output_dimensions = nullptr;
  decltype(&::jpeg_start_decompress) jpeg_start_decompress = nullptr;
  decltype(&::jpeg_read_scanlines) jpeg_read_scanlines = nullptr;
  decltype(&::jpeg_finish_decompress) jpeg_finish_decompress = nullptr;

  void create_decompress(j_decompress_ptr info) const {
    jpeg_CreateDecompress(info, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
  }
};

struct WebpLibrary {
  decltype(&::WebPGetInfo) WebPGetInfo = nullptr;
  decltype(&::WebPGetFeaturesInternal) WebPGetFeaturesInternal = nullptr;
  decltype(&::WebPDecodeRGBAInto) WebPDecodeRGBAInto = nullptr;
  decltype(&::WebPInitDecoderConfigInternal) WebPInitDecoderConfigInternal = nullptr;
  decltype(&::WebPDecode) WebPDecode = nullptr;
  decltype(&::WebPAnimDecoderOptionsInitInternal) WebPAnimDecoderOptionsInitInternal = nullptr;
  decltype(&::WebPAnimDecoderNewInternal) WebPAnimDecoderNewInternal = nullptr;
  decltype(&::WebPAnimDecoderGetInfo) WebPAnimDecoderGetInfo = nullptr;
  decltype(&::WebPAnimDecoderHasMoreFrames) WebPAnimDecoderHasMoreFrames = nullptr;
  decltype(&::WebPAnimDecoderGetNext) WebPAnimDecoderGetNext = nullptr;
  decltype(&::WebPAnimDecoderDelete) WebPAnimDecoderDelete = nullptr;
  decltype(&::WebPDemuxInternal) WebPDemuxInternal = nullptr;
  decltype(&::WebPDemuxGetI) WebPDemuxGetI = nullptr;
  decltype(&::WebPDemuxDelete) WebPDemuxDelete = nullptr;

  VP8StatusCode get_features(const uint8_t* data, size_t size, WebPBitstreamFeatures* features) const {
    return WebPGetFeaturesInternal(data, size, features, WEBP_DECODER_ABI_VERSION);
  }
  int init_decoder_config(WebPDecoderConfig* config) const {
    return WebPInitDecoderConfigInternal(config, WEBP_DECODER_ABI_VERSION);
  }
  int anim_decoder_options_init(WebPAnimDecoderOptions* options) const {
    return WebPAnimDecoderOptionsInitInternal(options, WEBP_DEMUX_ABI_VERSION);
  }
  WebPAnimDecoder* anim_decoder_new(const WebPData* data, const WebPAnimDecoderOptions* options) const {
    return WebPAnimDecoderNewInternal(data, options, WEBP_DEMUX_ABI_VERSION);
  }
  WebPDemuxer* demux(const WebPData* data) const { return WebPDemuxInternal(data, 0, nullptr, WEBP_DEMUX_ABI_VERSION); }
};

struct GifLibrary {
  decltype(&::DGifOpen) DGifOpen = nullptr;
  decltype(&::DGifCloseFile) DGifCloseFile = nullptr;
  decltype(&::DGifGetRecordType) DGifGetRecordType = nullptr;
  decltype(&::DGifGetImageDesc) DGifGetImageDesc = nullptr;
  decltype(&::DGifGetLine) DGifGetLine = nullptr;
  decltype(&::DGifGetCode) DGifGetCode = nullptr;
  decltype(&::DGifGetCodeNext) DGifGetCodeNext = nullptr;
  decltype(&::DGifGetExtension) DGifGetExtension = nullptr;
  decltype(&::DGifGetExtensionNext) DGifGetExtensionNext = nullptr;
  decltype(&::DGifExtensionToGCB) DGifExtensionToGCB = nullptr;
  decltype(&::GifFreeSavedImages) GifFreeSavedImages = nullptr;
  decltype(&::GifErrorString) GifErrorString = nullptr;
};

// The loaded library, opened on the first call; none when it or one of its
// functions is missing, with the reason in `error` (when given).
const JpegLibrary* jpeg_library(std::string* error);
const WebpLibrary* webp_library(std::string* error);
const GifLibrary* gif_library(std::string* error);

}  // namespace os::codec::detail
