/*
 * Opens the JPEG, WebP and GIF libraries at run time and fills one table of function pointers for
 * each. The first call for a format does the loading inside a function-local static, which C++
 * initialises once even when threads race; later calls reuse that outcome, a failure included. A
 * caller checks the returned table for null before calling through it and takes the reason from
 * `error`.
 */
#include "os/codec/libraries.h"

#include "qel_util/shared_library.h"

namespace os::codec::detail {
namespace {

namespace sl = qel_util::shared_library;

constexpr char kJpegSoname[] = "libjpeg.so.62";
constexpr char kWebpSoname[] = "libwebp.so.7";
constexpr char kWebpDemuxSoname[] = "libwebpdemux.so.2";
constexpr char kGifSoname[] = "libgif.so.7";

// Expects `handle` and `out` in scope where it is used. One name serves as both symbol and table
// field: `DGifOpen` looks up "DGifOpen" and fills `t.DGifOpen`, so a field must be spelt exactly
// as the library exports it.
#define QEL_CODEC_BIND(soname, table, name) sl::bind_symbol(handle, soname, "", #name, table.name, out.error)

}  // namespace

const JpegLibrary* jpeg_library(std::string* error) {
  static const sl::Loaded<JpegLibrary> loaded =
      sl::open<JpegLibrary>(kJpegSoname, [](void* handle, sl::Loaded<JpegLibrary>& out) {
        JpegLibrary& t = out.table;
        QEL_CODEC_BIND(kJpegSoname, t, jpeg_std_error);
        // `jpeg_create_decompress` is only a macro in libjpeg's header; this is the function it
        // calls.
        QEL_CODEC_BIND(kJpegSoname, t, jpeg_CreateDecompress);
        QEL_CODEC_BIND(kJpegSoname, t, jpeg_destroy_decompress);
        QEL_CODEC_BIND(kJpegSoname, t, jpeg_mem_src);
        QEL_CODEC_BIND(kJpegSoname, t, jpeg_read_header);
        QEL_CODEC_BIND(kJpegSoname, t, jpeg_calc_output_dimensions);
        QEL_CODEC_BIND(kJpegSoname, t, jpeg_start_decompress);
        QEL_CODEC_BIND(kJpegSoname, t, jpeg_read_scanlines);
        QEL_CODEC_BIND(kJpegSoname, t, jpeg_finish_decompress);
      });
  return sl::table_of(loaded, error);
}

// The decoder's functions from its library, then the demuxer's from its
// own (which needs the decoder's library too).
const WebpLibrary* webp_library(std::string* error) {
  static const sl::Loaded<WebpLibrary> loaded = [] {
    sl::Loaded<WebpLibrary> decoder =
        sl::open<WebpLibrary>(kWebpSoname, [](void* handle, sl::Loaded<WebpLibrary>& out) {
          QEL_CODEC_BIND(kWebpSoname, out.table, WebPGetInfo);
          // The public `WebPGetFeatures` is an inline header wrapper that adds the ABI version, so
          // the exported `Internal` function is bound; the other `Internal` names here follow the
          // same pattern.
          QEL_CODEC_BIND(kWebpSoname, out.table, WebPGetFeaturesInternal);
          QEL_CODEC_BIND(kWebpSoname, out.table, WebPDecodeRGBAInto);
          QEL_CODEC_BIND(kWebpSoname, out.table, WebPInitDecoderConfigInternal);
          QEL_CODEC_BIND(kWebpSoname, out.table, WebPDecode);
        });
    // An empty error means every step so far worked. Returning here reports the decoder's failure
    // without trying the demuxer.
    if (!decoder.error.empty()) return decoder;
    return sl::open<WebpLibrary>(kWebpDemuxSoname, [&decoder](void* handle, sl::Loaded<WebpLibrary>& out) {
      // The second open fills a table of its own, so the decoder's pointers are carried over
      // first; copying after the binds would overwrite the demuxer's.
      out.table = decoder.table;
      WebpLibrary& t = out.table;
      QEL_CODEC_BIND(kWebpDemuxSoname, t, WebPAnimDecoderOptionsInitInternal);
      QEL_CODEC_BIND(kWebpDemuxSoname, t, WebPAnimDecoderNewInternal);
      QEL_CODEC_BIND(kWebpDemuxSoname, t, WebPAnimDecoderGetInfo);
      QEL_CODEC_BIND(kWebpDemuxSoname, t, WebPAnimDecoderHasMoreFrames);
      QEL_CODEC_BIND(kWebpDemuxSoname, t, WebPAnimDecoderGetNext);
      QEL_CODEC_BIND(kWebpDemuxSoname, t, WebPAnimDecoderDelete);
      QEL_CODEC_BIND(kWebpDemuxSoname, t, WebPDemuxInternal);
      QEL_CODEC_BIND(kWebpDemuxSoname, t, WebPDemuxGetI);
      QEL_CODEC_BIND(kWebpDemuxSoname, t, WebPDemuxDelete);
    });
  }();
  return sl::table_of(loaded, error);
}

const GifLibrary* gif_library(std::string* error) {
  static const sl::Loaded<GifLibrary> loaded =
      sl::open<GifLibrary>(kGifSoname, [](void* handle, sl::Loaded<GifLibrary>& out) {
        GifLibrary& t = out.table;
        QEL_CODEC_BIND(kGifSoname, t, DGifOpen);
        QEL_CODEC_BIND(kGifSoname, t, DGifCloseFile);
        QEL_CODEC_BIND(kGifSoname, t, DGifGetRecordType);
        QEL_CODEC_BIND(kGifSoname, t, DGifGetImageDesc);
        QEL_CODEC_BIND(kGifSoname, t, DGifGetLine);
        QEL_CODEC_BIND(kGifSoname, t, DGifGetCode);
        QEL_CODEC_BIND(kGifSoname, t, DGifGetCodeNext);
        QEL_CODEC_BIND(kGifSoname, t, DGifGetExtension);
        QEL_CODEC_BIND(kGifSoname, t, DGifGetExtensionNext);
        QEL_CODEC_BIND(kGifSoname, t, DGifExtensionToGCB);
        // giflib keeps a record of each image descriptor it reads; this lets a long walk drop them
        // as it goes.
        QEL_CODEC_BIND(kGifSoname, t, GifFreeSavedImages);
        QEL_CODEC_BIND(kGifSoname, t, GifErrorString);
      });
  return sl::table_of(loaded, error);
}

#undef QEL_CODEC_BIND

}  // namespace os::codec::detail
