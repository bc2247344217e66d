// For tests and benchmarks: JPEG files written with libjpeg's own encoder.
#pragma once

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include <cstdint>
#include <vector>

#include "os/codec/codec.h"

namespace os::codec::testing {

// The straight RGBA frame as a JPEG at `quality`; `grey` keeps only its
// green channel as one grey component; `progressive` writes it in several
// scans.
inline std::vector<uint8_t> jpeg_of(const Frame& f, bool grey, int quality = 95, bool progressive = false) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = f.width;
  info.image_height = f.height;
  info.input_components = grey ? 1 : 4;
  info.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_RGBA;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(f.width * 4);
  while (info.next_scanline < info.image_height) {
    const uint8_t* src = f.pixels.data() + static_cast<size_t>(info.next_scanline) * f.stride;
    for (uint32_t x = 0; x < f.width; ++x) row[x] = src[x * 4 + 1];
    JSAMPROW r = grey ? row.data() : const_cast<uint8_t*>(src);
    jpeg_write_scanlines(&info, &r, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}

}  // namespace os::codec::testing
