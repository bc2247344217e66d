// Images built to break the decoders: frames outside their screen, icons
// and animations that declare far more memory than their bytes, JPEG
// headers that make the library allocate before anything is counted, and
// files of many tiny frames. Every file is written by the test itself.
#include <sys/resource.h>
#if defined(__SANITIZE_ADDRESS__)
#include <cstddef>
// The sanitizer runtime's count of the bytes its allocator hands out.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include <gif_lib.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/codec/codec.h"
#include "os/codec/testing/gif_writer.h"
#include "os/codec/testing/image_bytes.h"
#include "os/codec/testing/jpeg_writer.h"
#include "os/utf.h"

namespace os::codec {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::GifFrame;
using testing::gif_of;
using testing::put16;
using testing::put32;
using testing::rgba_at;
using testing::jpeg_of;

Frame solid(uint32_t w, uint32_t h, uint32_t rgba) {
  Frame f = testing::blank_frame(w, h);
  for (size_t i = 0; i < f.pixels.size(); i += 4) {
    f.pixels[i] = rgba >> 24, f.pixels[i + 1] = (rgba >> 16) & 0xFF;
    f.pixels[i + 2] = (rgba >> 8) & 0xFF, f.pixels[i + 3] = rgba & 0xFF;
  }
  return f;
}

Bytes png_of(uint32_t w, uint32_t h) { return encode_png(solid(w, h, 0x336699FF)).value(); }

// An icon file whose directory has one entry per given size (stored as
// the directory stores it: 0 for 256), every entry pointing at the same
// embedded image.
Bytes ico_of(const std::vector<std::pair<uint32_t, uint32_t>>& directory, const Bytes& image) {
  Bytes b;
  put16(b, 0), put16(b, 1), put16(b, static_cast<uint16_t>(directory.size()));
  const uint32_t offset = 6 + 16 * static_cast<uint32_t>(directory.size());
  for (const auto& [w, h] : directory) {
    b.push_back(w >= 256 ? 0 : static_cast<uint8_t>(w));
    b.push_back(h >= 256 ? 0 : static_cast<uint8_t>(h));
    b.push_back(0), b.push_back(0);
    put16(b, 1), put16(b, 32);
    put32(b, static_cast<uint32_t>(image.size()));
    put32(b, offset);
  }
  b.insert(b.end(), image.begin(), image.end());
  return b;
}

// An animated WebP of two 1 x 1 frames on a canvas of the given size: a
// few hundred bytes, whatever the canvas.
Bytes webp_animation_on_canvas(int width, int height) {
  const Frame pixel = solid(1, 1, 0xFF0000FF);
  uint8_t* encoded = nullptr;
  const size_t size = WebPEncodeLosslessRGBA(pixel.pixels.data(), 1, 1, 4, &encoded);
  WebPMux* mux = WebPMuxNew();
  for (int i = 0; i < 2; ++i) {
    WebPMuxFrameInfo frame{};
    frame.bitstream = {encoded, size};
    frame.x_offset = i * 2;
    frame.duration = 100;
    frame.id = WEBP_CHUNK_ANMF;
    frame.dispose_method = WEBP_MUX_DISPOSE_NONE;
    frame.blend_method = WEBP_MUX_NO_BLEND;
    WebPMuxPushFrame(mux, &frame, 1);
  }
  WebPMuxAnimParams params{0, 0};
  WebPMuxSetAnimationParams(mux, &params);
  WebPMuxSetCanvasSize(mux, width, height);
  WebPData out{};
  WebPMuxAssemble(mux, &out);
  Bytes bytes(out.bytes, out.bytes + out.size);
  WebPDataClear(&out);
  WebPMuxDelete(mux);
  WebPFree(encoded);
  return bytes;
}

// A small progressive JPEG whose frame header then claims width x height:
// the library sizes its coefficient buffers from the header alone.
Bytes progressive_jpeg_claiming(uint16_t width, uint16_t height) {
  Bytes b = jpeg_of(solid(16, 16, 0x808080FF), false, 90, /*progressive=*/true);
  for (size_t at = 2; at + 9 < b.size(); ++at) {
    if (b[at] == 0xFF && b[at + 1] == 0xC2) {
      b[at + 5] = height >> 8, b[at + 6] = height & 0xFF;
      b[at + 7] = width >> 8, b[at + 8] = width & 0xFF;
      return b;
    }
  }
  ADD_FAILURE() << "no progressive frame header";
  return b;
}

// Sets the process's decode budget for one test.
class BudgetTest : public ::testing::Test {
 protected:
  void TearDown() override { set_decode_budget(0); }
};

TEST(HostileImageTest, GifFramesOutsideTheScreenDrawAndClearNothing) {
  // A green screen; a frame 10 pixels right of it, restored to the
  // background afterwards; then a blue pixel at the origin.
  const Bytes gif = gif_of(4, 4,
                           {{0, 0, 4, 4, std::vector<GifByteType>(16, 1)},
                            {10, 0, 2, 2, {2, 2, 2, 2}, DISPOSE_BACKGROUND},
                            {2, 3, 5, 1, {2, 2, 2, 2, 2}},
                            {0, 0, 1, 1, {2}}});
  auto animation = open_animation(gif, AnimationKind::gif);
  ASSERT_TRUE(animation.has_value()) << animation.error();
  std::vector<Frame> canvases;
  for (AnimationStep step = (*animation)->next(); step.kind == AnimationStep::Kind::frame;
       step = (*animation)->next()) {
    canvases.push_back(step.frame.canvas);
  }
  ASSERT_EQ(canvases.size(), 4u);
  constexpr uint32_t kGreen = 0x00FF00FF, kBlue = 0x0000FFFF;
  EXPECT_EQ(canvases[1].pixels, canvases[0].pixels) << "the frame outside the screen draws nothing";
  EXPECT_EQ(rgba_at(canvases[2], 3, 3), kBlue) << "a frame running past the right edge is cut there";
  EXPECT_EQ(rgba_at(canvases[2], 1, 3), kGreen);
  EXPECT_EQ(rgba_at(canvases[3], 0, 0), kBlue);
  EXPECT_EQ(rgba_at(canvases[3], 3, 0), kGreen) << "its disposal cleared nothing";
  auto still = decode_raster(gif);
  ASSERT_TRUE(still.has_value()) << still.error();
  EXPECT_EQ(rgba_at(*still, 0, 0), kGreen);
}

TEST(HostileImageTest, GifFramesClippedToNothingSaveAndRestoreNothing) {
  // Frames some rows high whose rectangles the screen clips to no width (at
  // its right edge and past it), restored to the previous canvas, then a
  // blue pixel: the canvas keeps its green.
  const Bytes gif = gif_of(4, 4,
                           {{0, 0, 4, 4, std::vector<GifByteType>(16, 1)},
                            {4, 0, 2, 3, std::vector<GifByteType>(6, 2), DISPOSE_PREVIOUS},
                            {9, 1, 1, 2, {2, 2}, DISPOSE_PREVIOUS},
                            {0, 0, 1, 1, {2}}});
  auto animation = open_animation(gif, AnimationKind::gif);
  ASSERT_TRUE(animation.has_value()) << animation.error();
  std::vector<Frame> canvases;
  AnimationStep step;
  for (step = (*animation)->next(); step.kind == AnimationStep::Kind::frame; step = (*animation)->next()) {
    canvases.push_back(step.frame.canvas);
  }
  EXPECT_EQ(step.kind, AnimationStep::Kind::end) << step.error;
  ASSERT_EQ(canvases.size(), 4u);
  EXPECT_EQ(canvases[1].pixels, canvases[0].pixels);
  EXPECT_EQ(canvases[2].pixels, canvases[0].pixels);
  EXPECT_EQ(rgba_at(canvases[3], 0, 0), 0x0000FFFFu);
  EXPECT_EQ(rgba_at(canvases[3], 3, 3), 0x00FF00FFu);
}

TEST(HostileImageTest, EmptyAndTruncatedBytesAreRefusedBeforeAnyLibrary) {
  const Bytes empty;
  EXPECT_EQ(open_animation(empty, AnimationKind::gif).error(), kNotRecognised);
  EXPECT_EQ(open_animation(empty, AnimationKind::webp).error(), kNotRecognised);
  EXPECT_EQ(decode_raster(empty).error(), kNotRecognised);
  EXPECT_FALSE(read_ico(empty).has_value());
  EXPECT_FALSE(probe_size(empty).has_value());
  const Bytes header{'G', 'I', 'F', '8', '9', 'a'};
  EXPECT_FALSE(open_animation(header, AnimationKind::gif).has_value());
}

TEST(HostileImageTest, ManyTinyFramesAreCountedWithoutComposingThem) {
  // 30,000 one-pixel frames on a 2400 x 2400 screen: composing each would
  // copy the 23 MB canvas every time.
  std::vector<GifFrame> frames(30'000, GifFrame{0, 0, 1, 1, {1}});
  const Bytes gif = gif_of(2400, 2400, frames);
  auto decoder = create_decoder(gif);
  ASSERT_TRUE(decoder.has_value());
  EXPECT_EQ((*decoder)->frame_count(), kMaxAnimationSteps);
  auto first = (*decoder)->frame(0);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ((*first)->size(), (draw::SizeU{2400, 2400}));
  // Stepping is capped as well: a source of more frames ends in an error.
  const Bytes many = gif_of(1, 1, std::vector<GifFrame>(kMaxAnimationSteps + 1, GifFrame{0, 0, 1, 1, {1}}));
  auto animation = open_animation(many, AnimationKind::gif);
  ASSERT_TRUE(animation.has_value());
  uint32_t steps = 0;
  AnimationStep step;
  for (step = (*animation)->next(); step.kind == AnimationStep::Kind::frame; step = (*animation)->next()) ++steps;
  EXPECT_EQ(step.kind, AnimationStep::Kind::error);
  EXPECT_EQ(steps, kMaxAnimationSteps);
}

// Stepping past small frames of a large canvas costs their rectangles,
// not the canvas: 1,000 of them on a 2400 x 2400 screen (whose canvas
// copies would pass the composed-pixel cap by the 94th step) are all
// skipped, and the next frame's canvas shows every one of them.
TEST(HostileImageTest, SkippingSmallFramesOfALargeCanvasCostsTheirRectangles) {
  std::vector<GifFrame> frames;
  for (int i = 0; i < 1001; ++i) frames.push_back(GifFrame{i, i, 1, 1, {1}});
  const Bytes gif = gif_of(2400, 2400, frames);
  auto animation = open_animation(gif, AnimationKind::gif);
  ASSERT_TRUE(animation.has_value()) << animation.error();
  for (int i = 0; i < 1000; ++i) ASSERT_EQ((*animation)->skip().kind, AnimationStep::Kind::frame) << "step " << i;
  AnimationStep last = (*animation)->next();
  ASSERT_EQ(last.kind, AnimationStep::Kind::frame) << last.error;
  for (uint32_t i : {0u, 500u, 1000u}) EXPECT_EQ(testing::rgba_at(last.frame.canvas, i, i), 0x00FF00FFu) << i;
  EXPECT_EQ(testing::rgba_at(last.frame.canvas, 1, 0), 0u);
}

// The heap's bytes in use, the large blocks mapped on their own included.
size_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

// A walk holds nothing for the frames behind it: giflib's list of every
// descriptor read (56 bytes a frame, the list reallocated at each, a copy
// of every frame's own colour table) is dropped as it is read, so 10,000
// frames walked hold what one does.
TEST(HostileImageTest, AGifWalkHoldsNothingForTheFramesBehindIt) {
  const Bytes gif = gif_of(1, 1, std::vector<GifFrame>(kMaxAnimationSteps, GifFrame{0, 0, 1, 1, {1}}));
  auto animation = open_animation(gif, AnimationKind::gif);
  ASSERT_TRUE(animation.has_value()) << animation.error();
  ASSERT_EQ((*animation)->skip().kind, AnimationStep::Kind::frame);
  const size_t after_one = heap_in_use();
  uint32_t steps = 1;
  while ((*animation)->skip().kind == AnimationStep::Kind::frame) ++steps;
  EXPECT_EQ(steps, kMaxAnimationSteps);
  EXPECT_LT(heap_in_use(), after_one + 64 * 1024);
}

TEST(HostileImageTest, TheJpegProbeSkipsStrayBytesAsTheLibraryDoes) {
  Bytes jpeg = jpeg_of(solid(24, 10, 0x808080FF), false);
  // One stray byte between the first segment and the next marker.
  const size_t second = 4 + ((jpeg[4] << 8) | jpeg[5]);
  ASSERT_EQ(jpeg[second], 0xFF);
  jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(second), 0x00);
  EXPECT_EQ(probe_size(jpeg), (draw::SizeU{24, 10}));
  auto decoded = decode_raster(jpeg);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(decoded->width, 24u);
}

TEST(HostileImageTest, IconEntriesMustBeTheSizeTheirDirectoryGives) {
  const Bytes png = png_of(64, 64);
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> directory;
    size_t entries;  // 0: the file fails
    std::string error;
  };
  const Case cases[] = {
      {"the size it declares", {{64, 64}}, 1, ""},
      {"a smaller size in the directory", {{16, 16}}, 0, "ICO: image 0 is 64 x 64, its directory entry 16 x 16"},
      {"one true entry among false ones", {{16, 16}, {64, 64}, {256, 256}}, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto entries = read_ico(ico_of(c.directory, png));
    if (c.entries == 0) {
      ASSERT_FALSE(entries.has_value());
      EXPECT_EQ(entries.error(), c.error);
      continue;
    }
    ASSERT_TRUE(entries.has_value()) << entries.error();
    ASSERT_EQ(entries->size(), c.entries);
    EXPECT_EQ((*entries)[0].width, 64u);
  }
}

TEST_F(BudgetTest, EverythingADecodeHoldsCountsAgainstOneBudget) {
  // 256 x 256 is 256 KiB a copy; the budget is 1.5 MiB.
  set_decode_budget(1'572'864);
  const Bytes png = png_of(256, 256);
  struct Case {
    const char* name;
    std::function<std::optional<std::string>()> decode;  // the error, none when it decoded
    bool refused;
  };
  auto ico_error = [&](size_t count) -> std::optional<std::string> {
    auto entries = read_ico(ico_of(std::vector<std::pair<uint32_t, uint32_t>>(count, {256, 256}), png));
    return entries ? std::nullopt : std::optional(entries.error());
  };
  auto converted_error = [](const Bytes& bytes) -> std::optional<std::string> {
    auto decoder = create_decoder(bytes);
    if (!decoder) return "no decoder";
    auto frame = (*decoder)->frame(0);
    if (!frame) return "no frame";
    auto converted = convert(**frame, PixelFormat::bgra_premultiplied);
    if (!converted) return utf8_lossy(converted.error().description);
    return std::nullopt;
  };
  const Bytes big = png_of(512, 512);  // 1 MiB a copy
  const Case cases[] = {
      {"two icon entries", [&] { return ico_error(2); }, false},
      // Each entry keeps its premultiplied copy: six of them pass 1.5 MiB.
      {"six icon entries", [&] { return ico_error(6); }, true},
      {"a still of 1 MiB", [&] { auto f = decode_raster(big); return f ? std::nullopt : std::optional(f.error()); }, false},
      // Straight and premultiplied at once: 2 MiB.
      {"its premultiplied copy beside it", [&] { return converted_error(big); }, true},
      {"a smaller still premultiplied", [&] { return converted_error(png); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> error = c.decode();
    if (!c.refused) {
      EXPECT_FALSE(error.has_value()) << *error;
      continue;
    }
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find("more than the decode budget of 1572864"), std::string::npos) << *error;
  }
}

TEST_F(BudgetTest, AnimationAndJpegWorkingMemoryIsCountedBeforeItIsTaken) {
  // A few hundred bytes declaring a 16384 x 16384 animation canvas.
  const Bytes webp = webp_animation_on_canvas(16384, 16384);
  auto animation = open_animation(webp, AnimationKind::webp);
  ASSERT_FALSE(animation.has_value());
  EXPECT_EQ(animation.error(), "WebP: the animation needs more than 50000000 bytes");
  EXPECT_FALSE(decode_raster(webp).has_value());
  auto small = open_animation(webp_animation_on_canvas(64, 64), AnimationKind::webp);
  ASSERT_TRUE(small.has_value()) << small.error();
  EXPECT_EQ((*small)->next().kind, AnimationStep::Kind::frame);

  // A progressive file claiming 4096 x 4096: the frame (64 MiB) fits a
  // 100 MB budget, the library's coefficient buffers (about 100 MB more)
  // do not.
  set_decode_budget(100'000'000);
  auto jpeg = decode_raster(progressive_jpeg_claiming(4096, 4096));
  ASSERT_FALSE(jpeg.has_value());
  EXPECT_TRUE(jpeg.error().starts_with("JPEG: ")) << jpeg.error();
  auto fits = decode_raster(progressive_jpeg_claiming(256, 256));
  EXPECT_TRUE(fits.has_value()) << fits.error();
}

TEST_F(BudgetTest, AnAnimationsWalkIsHeldToTheDecodeBudget) {
  EXPECT_EQ(composed_pixel_limit(), kDefaultDecodeBudget / 4);
  set_decode_budget(uint64_t{1} << 40);
  EXPECT_EQ(composed_pixel_limit(), kMaxComposedPixels);
  // One pixel a frame on a 256 x 256 screen: each `next` copies the
  // canvas, 65,536 pixels. A budget of 1 MiB lets a source compose or copy
  // 262,144 pixels, which the fourth step passes.
  set_decode_budget(1 << 20);
  const Bytes gif = gif_of(256, 256, std::vector<GifFrame>(64, GifFrame{0, 0, 1, 1, {1}}));
  for (const bool with_canvas : {true, false}) {
    SCOPED_TRACE(with_canvas ? "next" : "skip");
    auto animation = open_animation(gif, AnimationKind::gif);
    ASSERT_TRUE(animation.has_value()) << animation.error();
    uint32_t steps = 0;
    AnimationStep step;
    for (step = with_canvas ? (*animation)->next() : (*animation)->skip(); step.kind == AnimationStep::Kind::frame;
         step = with_canvas ? (*animation)->next() : (*animation)->skip()) {
      ++steps;
    }
    // Skipped steps compose their one pixel alone: every frame.
    EXPECT_EQ(steps, with_canvas ? 3u : 64u);
    EXPECT_EQ(step.kind, with_canvas ? AnimationStep::Kind::error : AnimationStep::Kind::end);
    if (with_canvas) {
      EXPECT_EQ(step.error, "GIF: the animation has more than 10000 frames or composes more than 262144 pixels");
    }
  }
}

// Peak memory of a decode, measured in a child process: its largest
// resident set after the decodes less the one before them.
void decode_and_exit_with_peak_check(const Bytes& bytes, uint64_t budget) {
  set_decode_budget(budget);
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  (void)decode_raster(bytes);
  (void)read_ico(bytes);
  if (auto decoder = create_decoder(bytes)) {
    if (auto frame = (*decoder)->frame(0)) (void)convert(**frame, PixelFormat::bgra_premultiplied);
  }
  for (AnimationKind kind : {AnimationKind::gif, AnimationKind::webp}) {
    if (auto animation = open_animation(bytes, kind)) {
      for (int i = 0; i < 8 && (*animation)->next().kind == AnimationStep::Kind::frame; ++i) {
      }
    }
  }
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  const uint64_t grown = static_cast<uint64_t>(after.ru_maxrss - before.ru_maxrss) * 1024;
  constexpr uint64_t kMargin = 16u << 20;
  std::fprintf(stderr, "peak grew by %llu bytes\n", static_cast<unsigned long long>(grown));
  std::exit(grown <= budget + kMargin ? 0 : 1);
}

TEST(HostileImageDeathTest, NoImageTakesMoreThanTheBudgetAndAMargin) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer keeps freed memory in its quarantine, so the resident
  // set measures the quarantine rather than the decoder.
  GTEST_SKIP() << "peak memory is not the decoder's under AddressSanitizer";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr uint64_t kBudget = 64u << 20;
  std::vector<std::pair<const char*, Bytes>> files;
  files.emplace_back("a progressive JPEG claiming 23000 x 23000", progressive_jpeg_claiming(23000, 23000));
  files.emplace_back("an animated WebP on a 16384 x 16384 canvas", webp_animation_on_canvas(16384, 16384));
  files.emplace_back("600 icon entries of one 256 x 256 PNG",
                     ico_of(std::vector<std::pair<uint32_t, uint32_t>>(600, {256, 256}), png_of(256, 256)));
  files.emplace_back("a 2000 x 2000 PNG within the budget", png_of(2000, 2000));
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    EXPECT_EXIT(decode_and_exit_with_peak_check(bytes, kBudget), ::testing::ExitedWithCode(0), "peak grew by");
  }
}

}  // namespace
}  // namespace os::codec
