// For tests and benchmarks that write PNG files with libpng directly: the
// write callback that appends to the std::vector<uint8_t> given as libpng's
// I/O pointer.
#pragma once

#include <png.h>

#include <cstdint>
#include <vector>

namespace os::codec::testing {

inline void append_to_vector(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

}  // namespace os::codec::testing
