// Inside os/draw: a row of pixels set to one value, for the packed
// buffers' rows (bitmap.cpp) and the painter's direct fills (inline: a
// direct fill calls it for each of its rows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace os::draw {

// Sets `n` pixels from `out` on (4 bytes each, any alignment) to `value`,
// eight to a step.
inline void fill_pixel_row(uint8_t* out, size_t n, uint32_t value) {
  size_t x = 0;
#if defined(__SSE2__)
  const __m128i quad = _mm_set1_epi32(static_cast<int>(value));
  for (; x + 8 <= n; x += 8) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4), quad);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4 + 16), quad);
  }
  if (x + 4 <= n) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4), quad);
    x += 4;
  }
#endif
  for (; x < n; ++x) std::memcpy(out + x * 4, &value, 4);
}

}  // namespace os::draw
