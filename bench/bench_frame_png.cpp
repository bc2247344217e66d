// The PNG of a composed window frame (os::codec::encode_frame_png), the
// compositor's frame files, against libpng at zlib's fastest level without
// a row filter (how frames were written before they had a writer of their
// own):
//   - BM_FramePng/TenThousandBoxes: 1200 x 800, the 10,000-element bench
//     page (8 x 8 boxes in eight colours, 1-pixel margins, on white);
//   - BM_FramePng/Text: 640 x 400 of text-like lines (glyphs of grey
//     levels on white, 26 shapes repeated), the hard case for matches;
//   - BM_FramePng/White: 1200 x 800 of one colour (a first, empty paint);
//   - BM_FramePngPremultiplied: the bench page's frame handed over as
//     premultiplied pixels, as the compositor hands the image of a window
//     composed from a premultiplied chain (every pixel opaque).
// Counters: bytes, the file's size.
#include <png.h>

#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "os/codec/codec.h"
#include "os/codec/frame_png.h"
#include "os/codec/testing/image_bytes.h"
#include "os/codec/testing/png_writer.h"

namespace {

using os::codec::Frame;
using os::codec::FrameView;
using os::codec::PixelFormat;
using os::codec::testing::bgra_frame_of;

uint32_t boxes(uint32_t x, uint32_t y) {
  static constexpr uint32_t kColours[8] = {0xFFEF4444, 0xFFF97316, 0xFFEAB308, 0xFF22C55E,
                                           0xFF14B8A6, 0xFF3B82F6, 0xFF8B5CF6, 0xFFEC4899};
  if (x % 10 == 0 || x % 10 == 9 || y % 10 == 0 || y % 10 == 9) return 0xFFFFFFFF;
  return kColours[(x / 10 + y / 10 * 120) % 8];
}

// Lines of 8 x 14 glyphs (26 shapes of grey levels, picked by the glyph's
// place) on white, 20 pixels a line.
uint32_t text(uint32_t x, uint32_t y) {
  if (y % 20 >= 14 || x < 8 || x >= 608) return 0xFFFFFFFF;
  const uint32_t glyph = ((x / 8) * 2654435761u ^ (y / 20) * 40503u) % 26;
  const uint32_t h = (glyph * 977u + (x % 8) * 131u + (y % 20) * 7919u) * 2654435761u;
  const uint32_t level = (h >> 13) % 3 == 0 ? (h >> 7) & 0xFF : 0xFF;
  return 0xFF000000u | level * 0x010101u;
}

uint32_t white(uint32_t, uint32_t) { return 0xFFFFFFFF; }

const Frame& frame_for(int which) {
  static const Frame frames[3] = {bgra_frame_of(1200, 800, boxes), bgra_frame_of(640, 400, text),
                                  bgra_frame_of(1200, 800, white)};
  return frames[which];
}

std::vector<uint8_t> libpng_fastest(const Frame& f) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, os::codec::testing::append_to_vector, nullptr);
  png_set_IHDR(png, info, f.width, f.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_write_info(png, info);
  png_set_bgr(png);
  for (uint32_t y = 0; y < f.height; ++y) png_write_row(png, const_cast<png_bytep>(f.pixels.data() + y * f.stride));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

void BM_FramePng(benchmark::State& state) {
  const Frame& f = frame_for(static_cast<int>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    auto png = os::codec::encode_frame_png(FrameView{f.pixels, f.width, f.height, f.stride, f.format});
    bytes = png->size();
    benchmark::DoNotOptimize(png);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FramePng)->ArgName("frame")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_FramePngPremultiplied(benchmark::State& state) {
  const Frame& f = frame_for(0);
  size_t bytes = 0;
  for (auto _ : state) {
    auto png = os::codec::encode_frame_png(
        FrameView{f.pixels, f.width, f.height, f.stride, PixelFormat::bgra_premultiplied});
    bytes = png->size();
    benchmark::DoNotOptimize(png);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FramePngPremultiplied)->Unit(benchmark::kMillisecond);

void BM_LibpngFastestNoFilter(benchmark::State& state) {
  const Frame& f = frame_for(static_cast<int>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    auto png = libpng_fastest(f);
    bytes = png.size();
    benchmark::DoNotOptimize(png);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_LibpngFastestNoFilter)->ArgName("frame")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
