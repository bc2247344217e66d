// The decoders of every format, over images the tests write themselves with
// the formats' own encoders (libjpeg, libwebp, giflib) or byte by byte (BMP,
// ICO), so no binary fixture is stored.
#include <cstddef>
#include <cstdio>

#include <fmt/format.h>
#include <gif_lib.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "os/codec/codec.h"
#include "os/codec/testing/gif_writer.h"
#include "os/codec/testing/image_bytes.h"
#include "os/codec/testing/jpeg_writer.h"
#include "os/testing/fault.h"

namespace os::codec {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::GifFrame;
using testing::gif_of;
using testing::put16;
using testing::put32;
using testing::rgba_at;
using testing::jpeg_of;

// A w x h straight RGBA frame with every pixel different and some alpha.
Frame rgba_pattern(uint32_t w, uint32_t h, bool opaque) {
  Frame f = testing::blank_frame(w, h);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = f.pixels.data() + (y * w + x) * 4;
      p[0] = static_cast<uint8_t>(x * 40 + 3);
      p[1] = static_cast<uint8_t>(y * 70 + 5);
      p[2] = static_cast<uint8_t>((x + y) * 25);
      p[3] = opaque ? 255 : static_cast<uint8_t>(255 - (x + y) * 30);
    }
  }
  return f;
}

// A bottom-up 24-bit or 32-bit (alpha bitfields) BMP of the frame.
Bytes bmp_of(const Frame& f, uint32_t bpp) {
  const uint32_t header = bpp == 32 ? 108 : 40;
  const uint32_t row = ((f.width * bpp + 31) / 32) * 4;
  Bytes b{'B', 'M'};
  put32(b, 14 + header + row * f.height);
  put32(b, 0);
  put32(b, 14 + header);
  put32(b, header);
  put32(b, f.width);
  put32(b, f.height);
  put16(b, 1);
  put16(b, static_cast<uint16_t>(bpp));
  put32(b, bpp == 32 ? 3 : 0);  // bitfields
  put32(b, row * f.height);
  put32(b, 2835);
  put32(b, 2835);
  put32(b, 0);
  put32(b, 0);
  if (bpp == 32) {
    put32(b, 0x00FF0000), put32(b, 0x0000FF00), put32(b, 0x000000FF), put32(b, 0xFF000000);
    b.resize(14 + header, 0);  // the colour space fields
  }
  for (uint32_t y = f.height; y-- > 0;) {
    const size_t start = b.size();
    for (uint32_t x = 0; x < f.width; ++x) {
      const uint8_t* p = f.pixels.data() + (y * f.width + x) * 4;
      b.push_back(p[2]), b.push_back(p[1]), b.push_back(p[0]);
      if (bpp == 32) b.push_back(p[3]);
    }
    b.resize(start + row, 0);
  }
  return b;
}


Bytes webp_lossless_of(const Frame& f) {
  uint8_t* out = nullptr;
  const size_t size = WebPEncodeLosslessRGBA(f.pixels.data(), static_cast<int>(f.width), static_cast<int>(f.height),
                                             static_cast<int>(f.stride), &out);
  Bytes bytes(out, out + size);
  WebPFree(out);
  return bytes;
}

// An opaque WebP (lossless, or lossy at quality 90) whose header declares
// no alpha.
Bytes webp_opaque_of(const Frame& f, bool lossy) {
  uint8_t* out = nullptr;
  const int w = static_cast<int>(f.width), h = static_cast<int>(f.height);
  std::vector<uint8_t> rgb;
  for (size_t i = 0; i < f.pixels.size(); i += 4) rgb.insert(rgb.end(), f.pixels.begin() + i, f.pixels.begin() + i + 3);
  const size_t size = lossy ? WebPEncodeRGB(rgb.data(), w, h, w * 3, 90, &out)
                            : WebPEncodeLosslessRGB(rgb.data(), w, h, w * 3, &out);
  Bytes bytes(out, out + size);
  WebPFree(out);
  return bytes;
}

constexpr uint32_t kRed = 0xFF0000FF, kGreen = 0x00FF00FF, kBlue = 0x0000FFFF, kClear = 0;

std::vector<uint32_t> row_of(const Frame& f) {
  std::vector<uint32_t> r;
  for (uint32_t x = 0; x < f.width; ++x) r.push_back(rgba_at(f, x, 0));
  return r;
}

TEST(DecodeTest, LosslessFormatsGiveBackEveryPixel) {
  const Frame opaque = rgba_pattern(5, 3, true), alpha = rgba_pattern(5, 3, false);
  struct Case {
    const char* name;
    Bytes bytes;
    const Frame& want;
  } cases[] = {{"PNG", *encode_png(alpha), alpha},
               {"WebP lossless", webp_lossless_of(alpha), alpha},
               {"BMP 24-bit", bmp_of(opaque, 24), opaque},
               {"BMP 32-bit bitfields", bmp_of(alpha, 32), alpha}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = decode_raster(c.bytes);
    ASSERT_TRUE(got.has_value()) << got.error();
    ASSERT_EQ(got->width, 5u);
    ASSERT_EQ(got->height, 3u);
    EXPECT_EQ(got->format, PixelFormat::rgba_straight);
    for (uint32_t y = 0; y < 3; ++y) {
      for (uint32_t x = 0; x < 5; ++x) {
        EXPECT_EQ(rgba_at(*got, x, y), rgba_at(c.want, x, y)) << "at " << x << ", " << y;
      }
    }
  }
}

TEST(DecodeTest, JpegDecodesColourAndGreyWithinItsLoss) {
  const Frame flat = [] {
    Frame f = rgba_pattern(16, 16, true);
    for (size_t i = 0; i < f.pixels.size(); i += 4) f.pixels[i] = 200, f.pixels[i + 1] = 120, f.pixels[i + 2] = 40;
    return f;
  }();
  for (bool grey : {false, true}) {
    SCOPED_TRACE(grey ? "grey" : "colour");
    auto got = decode_raster(jpeg_of(flat, grey));
    ASSERT_TRUE(got.has_value()) << got.error();
    ASSERT_EQ(got->width, 16u);
    const uint8_t* p = got->pixels.data() + (8 * 16 + 8) * 4;
    const int want[3] = {grey ? 120 : 200, 120, grey ? 120 : 40};
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], want[c], 3) << "channel " << c;
    EXPECT_EQ(p[3], 255);
  }
}

// A smooth opaque picture, so that a reduced decode and a shrunk whole one
// agree within the codec's loss.
Frame smooth_picture(uint32_t w, uint32_t h) {
  Frame f;
  f.width = w, f.height = h, f.stride = w * 4;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      f.pixels.insert(f.pixels.end(), {static_cast<uint8_t>(x * 255 / w), static_cast<uint8_t>(y * 255 / h),
                                       static_cast<uint8_t>((x + y) * 127 / (w + h)), 255});
  return f;
}

// A JPEG asked for at least a size decodes at the smallest eighth of its
// size that covers it on both sides (whole when nothing smaller does, or
// nothing is asked); other formats decode whole.
TEST(DecodeTest, JpegDecodesReducedToTheSmallestScaleAtOrAboveTheSizeAsked) {
  const Bytes wide = jpeg_of(smooth_picture(256, 64), false);
  const Bytes odd = jpeg_of(smooth_picture(250, 61), false);
  struct Case {
    const Bytes* bytes;
    draw::SizeU at_least, want;
  };
  const Case cases[] = {
      {&wide, {32, 8}, {32, 8}},    {&wide, {33, 8}, {64, 16}},    {&wide, {100, 1}, {128, 32}},
      {&wide, {1, 40}, {160, 40}},  {&wide, {256, 64}, {256, 64}}, {&wide, {1000, 1000}, {256, 64}},
      {&wide, {0, 0}, {256, 64}},   {&odd, {32, 8}, {32, 8}},      {&odd, {32, 9}, {63, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("at least {}x{}", c.at_least.width, c.at_least.height));
    auto got = decode_raster(*c.bytes, c.at_least);
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ((draw::SizeU{got->width, got->height}), c.want);
  }
  auto png = decode_raster(*encode_png(rgba_pattern(20, 10, true)), {5, 5});
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ((draw::SizeU{png->width, png->height}), (draw::SizeU{20, 10}));
}

// An opaque still WebP asked for a size no larger than itself decodes at
// exactly that size; one asked for more on either side, or for nothing,
// decodes whole, and so does any WebP with alpha.
TEST(DecodeTest, OpaqueWebpDecodesReducedToTheSizeAsked) {
  const Frame picture = smooth_picture(256, 64);
  const Bytes lossless = webp_opaque_of(picture, false), lossy = webp_opaque_of(picture, true);
  Frame translucent = picture;
  translucent.pixels[3] = 128;
  const Bytes alpha = webp_lossless_of(translucent);
  struct Case {
    const char* name;
    const Bytes* bytes;
    draw::SizeU at_least, want;
  };
  const Case cases[] = {
      {"lossless reduced", &lossless, {100, 25}, {100, 25}},
      {"lossy reduced", &lossy, {100, 25}, {100, 25}},
      {"one side only", &lossless, {256, 10}, {256, 10}},
      {"its own size", &lossless, {256, 64}, {256, 64}},
      {"wider than the image", &lossless, {300, 10}, {256, 64}},
      {"nothing asked", &lossy, {0, 0}, {256, 64}},
      {"with alpha", &alpha, {100, 25}, {256, 64}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = decode_raster(*c.bytes, c.at_least);
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ((draw::SizeU{got->width, got->height}), c.want);
  }
  // Cut short, the reduced decode fails as the whole one does.
  const Bytes cut(lossy.begin(), lossy.begin() + static_cast<std::ptrdiff_t>(lossy.size() / 2));
  for (draw::SizeU at_least : {draw::SizeU{}, draw::SizeU{100, 25}}) {
    auto got = decode_raster(cut, at_least);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), "WebP: the image data is truncated or corrupt");
  }
}

TEST(DecodeTest, OnlyOpaqueStillsDecodeReduced) {
  const Frame opaque = rgba_pattern(6, 4, true), alpha = rgba_pattern(6, 4, false);
  const struct {
    const char* name;
    Bytes bytes;
    bool reduced;
  } cases[] = {
      {"JPEG", jpeg_of(opaque, false), true},
      {"opaque WebP", webp_opaque_of(opaque, false), true},
      {"WebP with alpha", webp_lossless_of(alpha), false},
      {"PNG", *encode_png(opaque), false},
      {"GIF", gif_of(6, 4, {GifFrame{0, 0, 6, 4, std::vector<GifByteType>(24, 1)}}), false},
      {"unknown bytes", Bytes{1, 2, 3, 4}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(decodes_reduced(c.bytes), c.reduced) << c.name;
}

// Shrinking a JPEG source that is not decoded yet decodes it reduced: the
// decode holds a fraction of the whole image's pixels, and the result
// matches the whole decode shrunk, within the codec's loss. A source
// already decoded is shrunk from the frame it holds.
TEST(SystemCodecTest, ShrinkingAnOpaqueStillDecodesItReduced) {
  const struct {
    const char* name;
    Bytes bytes;
    uint64_t reduced_bytes;  // the reduced decode's pixels
  } formats[] = {
      {"JPEG", jpeg_of(smooth_picture(256, 64), false), uint64_t{128} * 32 * 4},
      {"WebP", webp_opaque_of(smooth_picture(256, 64), false), uint64_t{100} * 25 * 4},
  };
  for (const auto& format : formats) {
    for (bool decoded_first : {false, true}) {
      SCOPED_TRACE(fmt::format("{}, {}", format.name, decoded_first ? "decoded first" : "not decoded yet"));
      const Bytes& bytes = format.bytes;
      auto whole = decode_raster(bytes);
      ASSERT_TRUE(whole.has_value());
      const Frame want = downscale_area_average(*whole, 100, 25);
      auto decoder = create_decoder(bytes);
      ASSERT_TRUE(decoder.has_value());
      auto source = *(*decoder)->frame(0);
      if (decoded_first) {
        ASSERT_EQ(source->size(), (draw::SizeU{256, 64}));
      }
      DecodeScope scope;
      auto scaled = scale(*source, 100, 25, ScaleMode::fant);
      ASSERT_TRUE(scaled.has_value());
      ASSERT_EQ((*scaled)->size(), (draw::SizeU{100, 25}));
      // Reduced: the reduced decode and the result; whole: the copy read.
      if (decoded_first) EXPECT_GE(scope.used(), uint64_t{256} * 64 * 4);
      else EXPECT_LE(scope.used(), format.reduced_bytes + 100 * 25 * 4);
      Bytes got(100 * 25 * 4);
      ASSERT_TRUE((*scaled)->copy_pixels(nullptr, 400, got).has_value());
      for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want.pixels[i], 6) << "byte " << i;
    }
  }
}

TEST(DecodeTest, BrokenInputFailsWithItsFormatsTextAndNeverCrashes) {
  const Frame f = rgba_pattern(8, 8, false);
  const Bytes png = *encode_png(f), jpeg = jpeg_of(f, false), webp = webp_lossless_of(f), bmp = bmp_of(f, 32);
  const Bytes gif = gif_of(4, 1, {{0, 0, 4, 1, {0, 1, 2, 3}}});
  auto half = [](const Bytes& b) { return Bytes(b.begin(), b.begin() + b.size() / 2); };
  auto patched = [](Bytes b, size_t at, std::initializer_list<uint8_t> v) {
    std::copy(v.begin(), v.end(), b.begin() + at);
    return b;
  };
  struct Case {
    const char* name;
    Bytes bytes;
    std::string prefix;
  } cases[] = {
      {"empty", {}, "not a recognised image"},
      {"wrong magic", Bytes{'X', 'P', 'N', 'G', 0, 0, 0, 0}, "not a recognised image"},
      {"truncated PNG", half(png), "PNG: "},
      {"truncated JPEG", half(jpeg), "JPEG: "},
      {"truncated WebP", half(webp), "WebP: "},
      {"truncated BMP", half(bmp), "BMP: the pixel data is truncated"},
      {"truncated GIF", Bytes(gif.begin(), gif.begin() + 20), "GIF: "},
      // 65535 x 65535 x 4 bytes is far over 2^31.
      {"huge GIF screen", patched(gif, 6, {0xFF, 0xFF, 0xFF, 0xFF}), "GIF: image too large (65535 x 65535)"},
      {"huge BMP", patched(bmp, 18, {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00}),
       "BMP: image too large (65536 x 65536)"},
      {"huge PNG", patched(png, 16, {0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}), "PNG: "},
      {"ICO directory only", Bytes{0, 0, 1, 0, 1, 0}, "ICO: the directory is truncated"},
  };
  for (const Case& c : cases) {
    auto got = decode_raster(c.bytes);
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_TRUE(got.error().starts_with(c.prefix)) << c.name << ": " << got.error();
  }
}

TEST(AnimationTest, GifFramesAreComposedWithEachDisposal) {
  // A 4 x 1 canvas: frame 1 paints it red, green, blue, white; frame 2
  // paints x = 1..2 red and is restored to the background (cleared); frame
  // 3 paints x = 0 blue and is restored to what was before it; frame 4
  // paints x = 3 green over that.
  const Bytes bytes = gif_of(4, 1,
                             {{0, 0, 4, 1, {0, 1, 2, 3}, DISPOSE_DO_NOT, 5},
                              {1, 0, 2, 1, {0, 0}, DISPOSE_BACKGROUND, 10},
                              {0, 0, 1, 1, {2}, DISPOSE_PREVIOUS, 0},
                              {3, 0, 1, 1, {1}, DISPOSE_DO_NOT, 20, -1}},
                             2);
  auto source = open_animation(bytes, AnimationKind::gif);
  ASSERT_TRUE(source.has_value()) << source.error();
  EXPECT_EQ((*source)->loop_count(), 2u);
  EXPECT_EQ((*source)->canvas_size(), (draw::SizeU{4, 1}));
  const uint32_t kWhite = 0xFFFFFFFF;
  const std::vector<std::vector<uint32_t>> canvases = {{kRed, kGreen, kBlue, kWhite},
                                                       {kRed, kRed, kRed, kWhite},
                                                       {kBlue, kClear, kClear, kWhite},
                                                       {kRed, kClear, kClear, kGreen}};
  const uint32_t delays[] = {5, 10, 0, 20};
  for (size_t i = 0; i < canvases.size(); ++i) {
    AnimationStep step = (*source)->next();
    ASSERT_EQ(step.kind, AnimationStep::Kind::frame) << "frame " << i << ": " << step.error;
    EXPECT_EQ(row_of(step.frame.canvas), canvases[i]) << "frame " << i;
    EXPECT_EQ(step.frame.delay_numerator, delays[i]);
    EXPECT_EQ(step.frame.delay_denominator, 100u);
  }
  EXPECT_EQ((*source)->next().kind, AnimationStep::Kind::end);
}

// Two lossless frames on a 2 x 1 canvas, red for 50 ms then blue for 70.
Bytes webp_animation_red_blue() {
  WebPAnimEncoderOptions options;
  WebPAnimEncoderOptionsInit(&options);
  options.anim_params.loop_count = 3;
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(2, 1, &options);
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = 1;
  int timestamp = 0;
  for (uint32_t colour : {kRed, kBlue}) {
    WebPPicture picture;
    WebPPictureInit(&picture);
    picture.width = 2, picture.height = 1, picture.use_argb = 1;
    WebPPictureAlloc(&picture);
    for (int x = 0; x < 2; ++x) picture.argb[x] = 0xFF000000 | (colour >> 8);
    WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
    WebPPictureFree(&picture);
    timestamp += colour == kRed ? 50 : 70;
  }
  WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
  WebPData data;
  WebPDataInit(&data);
  WebPAnimEncoderAssemble(encoder, &data);
  const Bytes bytes(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(encoder);
  return bytes;
}

// Skipping frames hands out no canvas but leaves the source where stepping
// through them would: after k skips, the next canvas is frame k's, and
// the skipped steps carry the same delays and rectangles.
TEST(AnimationTest, SkippedFramesLeaveTheCanvasAsSteppingThroughThemDoes) {
  const Bytes disposals = gif_of(4, 1,
                                 {{0, 0, 4, 1, {0, 1, 2, 3}, DISPOSE_DO_NOT, 5},
                                  {1, 0, 2, 1, {0, 0}, DISPOSE_BACKGROUND, 10},
                                  {0, 0, 1, 1, {2}, DISPOSE_PREVIOUS, 0},
                                  {3, 0, 1, 1, {1}, DISPOSE_DO_NOT, 20, -1},
                                  {2, 0, 2, 1, {2, 2}, DISPOSE_PREVIOUS, 0},
                                  {0, 0, 1, 1, {3}, DISPOSE_DO_NOT, 0}});
  const struct {
    const char* name;
    Bytes bytes;
    AnimationKind kind;
  } animations[] = {{"GIF", disposals, AnimationKind::gif}, {"WebP", webp_animation_red_blue(), AnimationKind::webp}};
  for (const auto& a : animations) {
    std::vector<AnimationStep> stepped;
    auto whole = open_animation(a.bytes, a.kind);
    ASSERT_TRUE(whole.has_value()) << a.name << ": " << whole.error();
    for (AnimationStep s = (*whole)->next(); s.kind == AnimationStep::Kind::frame; s = (*whole)->next()) {
      stepped.push_back(std::move(s));
    }
    ASSERT_GE(stepped.size(), 2u) << a.name;
    // The GIF's fifth frame is restored to the canvas before it (only its
    // rectangle is saved) when the sixth is drawn.
    if (a.kind == AnimationKind::gif) {
      EXPECT_EQ(row_of(stepped.back().frame.canvas), (std::vector<uint32_t>{0xFFFFFFFF, kClear, kClear, kGreen}));
    }
    for (size_t k = 0; k < stepped.size(); ++k) {
      SCOPED_TRACE(fmt::format("{}, {} skipped", a.name, k));
      auto source = open_animation(a.bytes, a.kind);
      ASSERT_TRUE(source.has_value());
      for (size_t i = 0; i < k; ++i) {
        AnimationStep skipped = (*source)->skip();
        ASSERT_EQ(skipped.kind, AnimationStep::Kind::frame);
        EXPECT_TRUE(skipped.frame.canvas.pixels.empty());
        EXPECT_EQ(skipped.frame.delay_numerator, stepped[i].frame.delay_numerator);
        EXPECT_EQ(skipped.frame.left, stepped[i].frame.left);
      }
      AnimationStep got = (*source)->next();
      ASSERT_EQ(got.kind, AnimationStep::Kind::frame);
      EXPECT_EQ(got.frame.canvas.pixels, stepped[k].frame.canvas.pixels);
    }
    auto source = open_animation(a.bytes, a.kind);
    for (size_t i = 0; i < stepped.size(); ++i) (*source)->skip();
    EXPECT_EQ((*source)->skip().kind, AnimationStep::Kind::end) << a.name;
  }
  // The GIF's rectangles, clipped to the screen, are reported with each step.
  auto source = open_animation(disposals, AnimationKind::gif);
  std::vector<uint32_t> lefts;
  for (AnimationStep s = (*source)->skip(); s.kind == AnimationStep::Kind::frame; s = (*source)->skip()) {
    lefts.push_back(s.frame.left);
  }
  EXPECT_EQ(lefts, (std::vector<uint32_t>{0, 1, 0, 3, 2, 0}));
}

TEST(AnimationTest, TransparentGifPixelsShowWhatIsBelow) {
  const Bytes bytes = gif_of(2, 1, {{0, 0, 2, 1, {0, 0}, DISPOSE_DO_NOT}, {0, 0, 2, 1, {2, 3}, DISPOSE_DO_NOT, 0, 3}});
  auto source = open_animation(bytes, AnimationKind::gif);
  ASSERT_TRUE(source.has_value());
  (*source)->next();
  EXPECT_EQ(row_of((*source)->next().frame.canvas), (std::vector<uint32_t>{kBlue, kRed}));
  EXPECT_EQ((*source)->loop_count(), 0u) << "no NETSCAPE block";
}

TEST(AnimationTest, WebpFramesCarryTheirDurationsAndLoopCount) {
  const Bytes bytes = webp_animation_red_blue();
  ASSERT_FALSE(bytes.empty());
  auto source = open_animation(bytes, AnimationKind::webp);
  ASSERT_TRUE(source.has_value()) << source.error();
  EXPECT_EQ((*source)->loop_count(), 3u);
  AnimationStep first = (*source)->next(), second = (*source)->next();
  ASSERT_EQ(second.kind, AnimationStep::Kind::frame);
  EXPECT_EQ(row_of(first.frame.canvas), (std::vector<uint32_t>{kRed, kRed}));
  EXPECT_EQ(row_of(second.frame.canvas), (std::vector<uint32_t>{kBlue, kBlue}));
  EXPECT_EQ(first.frame.delay_numerator, 50u);
  EXPECT_EQ(second.frame.delay_numerator, 70u);
  EXPECT_EQ(second.frame.delay_denominator, 1000u);
  EXPECT_EQ((*source)->next().kind, AnimationStep::Kind::end);
  auto still = decode_raster(bytes);
  ASSERT_TRUE(still.has_value()) << still.error();
  EXPECT_EQ(row_of(*still), (std::vector<uint32_t>{kRed, kRed})) << "a still decode takes the first frame";
}

TEST(AnimationTest, AWebpStillIsNoAnimationAndAOneImageGifIs) {
  const Frame f = rgba_pattern(2, 2, true);
  EXPECT_EQ(open_animation(webp_lossless_of(f), AnimationKind::webp).error(), "not an animation");
  // A GIF of one image opens with that one frame.
  auto one = open_animation(gif_of(2, 1, {{0, 0, 2, 1, {0, 1}}}), AnimationKind::gif);
  ASSERT_TRUE(one.has_value()) << one.error();
  EXPECT_EQ((*one)->next().kind, AnimationStep::Kind::frame);
  EXPECT_EQ((*one)->next().kind, AnimationStep::Kind::end);
}

// An icon with a 2 x 2 24-bit BMP entry (its AND mask clearing the top-left
// pixel) and a 4 x 4 PNG entry.
Bytes icon_file() {
  Bytes dib;
  put32(dib, 40), put32(dib, 2), put32(dib, 4), put16(dib, 1), put16(dib, 24), put32(dib, 0);
  for (int i = 0; i < 5; ++i) put32(dib, 0);
  for (int row = 0; row < 2; ++row) {  // bottom-up colour rows, padded to 8 bytes
    for (int x = 0; x < 2; ++x) dib.push_back(0), dib.push_back(0), dib.push_back(255);  // red (BGR)
    dib.push_back(0), dib.push_back(0);
  }
  put32(dib, 0x00000000);  // mask row for y = 1 (bottom): all opaque
  put32(dib, 0x00000080);  // mask row for y = 0 (top): first pixel transparent
  const Bytes png = *encode_png(rgba_pattern(4, 4, true));
  Bytes ico{0, 0, 1, 0, 2, 0};
  const uint32_t first = 6 + 32;
  for (auto [size, bytes, offset] : {std::tuple{2, dib.size(), first}, {4, png.size(), first + uint32_t(dib.size())}}) {
    ico.push_back(static_cast<uint8_t>(size)), ico.push_back(static_cast<uint8_t>(size)), ico.push_back(0);
    ico.push_back(0), put16(ico, 1), put16(ico, 32), put32(ico, static_cast<uint32_t>(bytes)), put32(ico, offset);
  }
  ico.insert(ico.end(), dib.begin(), dib.end());
  ico.insert(ico.end(), png.begin(), png.end());
  return ico;
}

TEST(IconTest, EntriesDecodeFromBitmapsAndPngsToPremultipliedBgra) {
  auto entries = read_ico(icon_file());
  ASSERT_TRUE(entries.has_value()) << entries.error();
  ASSERT_EQ(entries->size(), 2u);
  const IconEntry& small = (*entries)[0];
  EXPECT_EQ(small.width, 2u);
  EXPECT_EQ(small.frame.format, PixelFormat::bgra_premultiplied);
  const uint8_t* px = small.frame.pixels.data();
  EXPECT_EQ((std::vector<uint8_t>(px, px + 8)), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 255, 255}))
      << "the masked pixel is clear, the next is opaque red";
  EXPECT_EQ((*entries)[1].width, 4u);
  auto largest = decode_raster(icon_file());
  ASSERT_TRUE(largest.has_value()) << largest.error();
  EXPECT_EQ(largest->width, 4u) << "the raster decoder takes the largest entry";
  Bytes outside = icon_file();
  outside[6 + 12] = 0xFF;  // the first entry's offset past the end
  EXPECT_EQ(read_ico(outside).error(), "ICO: image 0 lies outside the file");
}

TEST(SystemCodecTest, DecodersNameTheFormatCountFramesAndFailLate) {
  EXPECT_EQ(create_decoder(Bytes{1, 2, 3, 4}).error().hr, WINCODEC_ERR_COMPONENTNOTFOUND);
  const Bytes gif = gif_of(2, 1, {{0, 0, 2, 1, {0, 1}}, {0, 0, 2, 1, {2, 2}}, {0, 0, 1, 1, {3}}});
  auto decoder = create_decoder(gif);
  ASSERT_TRUE(decoder.has_value());
  EXPECT_EQ((*decoder)->format(), ContainerFormat::gif);
  EXPECT_EQ((*decoder)->frame_count(), 3u);
  auto third = (*decoder)->frame(2);
  ASSERT_TRUE(third.has_value());
  std::vector<uint8_t> pixels(8);
  ASSERT_TRUE((*third)->copy_pixels(nullptr, 8, pixels).has_value());
  EXPECT_EQ(pixels, (std::vector<uint8_t>{255, 255, 255, 255, 0, 0, 255, 255}));
  EXPECT_EQ((*decoder)->frame(3).error().hr, E_INVALIDARG);

  // A truncated PNG is recognised; its frame fails when its pixels are read.
  const Bytes png = *encode_png(rgba_pattern(8, 8, true));
  auto truncated = create_decoder(Bytes(png.begin(), png.begin() + png.size() / 2));
  ASSERT_TRUE(truncated.has_value());
  auto frame = (*truncated)->frame(0);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ((*frame)->size(), (draw::SizeU{0, 0}));
  EXPECT_EQ((*frame)->copy_pixels(nullptr, 32, pixels).error().hr, WINCODEC_ERR_BADIMAGE);

  os::testing::fail_next(kFaultCreateDecoder, 1, 0x80004005u);
  EXPECT_EQ(create_decoder(png).error().hr.value, static_cast<int32_t>(0x80004005u));
  os::testing::clear_faults();
}

TEST(SystemCodecTest, ConvertPremultipliesWithRounding) {
  struct Case {
    uint8_t c, a, want;
  } cases[] = {{255, 255, 255}, {255, 128, 128}, {200, 100, 78}, {1, 1, 0}, {128, 2, 1}, {77, 0, 0}};
  Frame f;
  f.width = static_cast<uint32_t>(std::size(cases));
  f.height = 1;
  f.stride = f.width * 4;
  for (const Case& c : cases) f.pixels.insert(f.pixels.end(), {c.c, c.c, c.c, c.a});
  auto decoder = create_decoder(*encode_png(FrameView{f.pixels, f.width, 1, f.stride, PixelFormat::bgra_straight}));
  ASSERT_TRUE(decoder.has_value());
  auto converted = convert(**(*decoder)->frame(0), PixelFormat::bgra_premultiplied);
  ASSERT_TRUE(converted.has_value());
  EXPECT_EQ((*converted)->format(), PixelFormat::bgra_premultiplied);
  std::vector<uint8_t> out(f.pixels.size());
  ASSERT_TRUE((*converted)->copy_pixels(nullptr, f.stride, out).has_value());
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(out[i * 4], cases[i].want) << int(cases[i].c) << " at alpha " << int(cases[i].a);
    EXPECT_EQ(out[i * 4 + 3], cases[i].a);
  }
}

TEST(SystemCodecTest, ScaleAveragesDownAndInterpolatesUp) {
  // 4 x 2 of two 2 x 2 blocks: black and white.
  Frame f;
  f.width = 4, f.height = 2, f.stride = 16, f.format = PixelFormat::bgra_premultiplied;
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      const uint8_t v = x < 2 ? 0 : 255;
      f.pixels.insert(f.pixels.end(), {v, v, v, 255});
    }
  }
  const Frame down = downscale_area_average(f, 2, 1);
  EXPECT_EQ((std::vector<uint8_t>(down.pixels.begin(), down.pixels.end())),
            (std::vector<uint8_t>{0, 0, 0, 255, 255, 255, 255, 255}));
  const Frame third = downscale_area_average(f, 3, 1);  // each target pixel covers 4/3 source pixels
  EXPECT_NEAR(third.pixels[4], 128, 1) << "the middle pixel is half black, half white";

  auto decoder = create_decoder(*encode_png(rgba_pattern(4, 4, true)));
  ASSERT_TRUE(decoder.has_value());
  auto source = *(*decoder)->frame(0);
  for (ScaleMode mode : {ScaleMode::fant, ScaleMode::linear, ScaleMode::nearest}) {
    auto scaled = scale(*source, 9, 3, mode);
    ASSERT_TRUE(scaled.has_value());
    EXPECT_EQ((*scaled)->size(), (draw::SizeU{9, 3}));
  }
  EXPECT_EQ(scale(*source, 0, 3, ScaleMode::fant).error().hr, E_INVALIDARG);
}

// The area average written plainly: each target pixel the mean of the
// source area under it, partial source pixels weighted by their overlap.
std::vector<double> reference_area_average(const Frame& in, uint32_t w, uint32_t h) {
  std::vector<double> out(size_t{w} * h * 4);
  const double sx = double(in.width) / w, sy = double(in.height) / h;
  for (uint32_t ty = 0; ty < h; ++ty) {
    for (uint32_t tx = 0; tx < w; ++tx) {
      double sum[4] = {}, area = 0;
      for (uint32_t y = 0; y < in.height; ++y) {
        const double wy = std::max(0.0, std::min(y + 1.0, (ty + 1) * sy) - std::max(double(y), ty * sy));
        for (uint32_t x = 0; x < in.width; ++x) {
          const double wx = std::max(0.0, std::min(x + 1.0, (tx + 1) * sx) - std::max(double(x), tx * sx));
          for (int c = 0; c < 4; ++c) sum[c] += wx * wy * in.pixels[size_t{y} * in.stride + x * 4 + c];
          area += wx * wy;
        }
      }
      for (int c = 0; c < 4; ++c) out[(size_t{ty} * w + tx) * 4 + c] = sum[c] / area;
    }
  }
  return out;
}

// Shrinking agrees with the plain area average to the rounding of each
// channel, whatever the ratios (whole, fractional, to one pixel, one axis
// alone), and a sharp edge or an even colour comes out as it should; a
// target larger than the source is clamped to it.
TEST(SystemCodecTest, DownscalingAveragesTheAreaUnderEachTargetPixel) {
  struct Case {
    uint32_t from_w, from_h, to_w, to_h;
  };
  const Case cases[] = {{7, 5, 3, 2}, {64, 1, 5, 1}, {1, 9, 1, 4}, {10, 10, 10, 10}, {13, 11, 1, 1},
                        {1000, 3, 7, 2}, {9, 9, 4, 7}, {255, 17, 16, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}x{} to {}x{}", c.from_w, c.from_h, c.to_w, c.to_h));
    Frame f;
    f.width = c.from_w, f.height = c.from_h, f.stride = c.from_w * 4 + 8;  // rows padded
    f.pixels.resize(size_t{f.stride} * f.height);
    uint32_t seed = c.from_w * 31 + c.from_h;
    for (uint8_t& b : f.pixels) b = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    const Frame down = downscale_area_average(f, c.to_w, c.to_h);
    ASSERT_EQ(down.width, c.to_w);
    ASSERT_EQ(down.height, c.to_h);
    ASSERT_EQ(down.stride, c.to_w * 4);
    const std::vector<double> want = reference_area_average(f, c.to_w, c.to_h);
    for (size_t i = 0; i < want.size(); ++i)
      ASSERT_NEAR(down.pixels[i], want[i], 0.5 + 1e-6) << "byte " << i;
  }

  Frame even;
  even.width = 333, even.height = 7, even.stride = 333 * 4;
  for (size_t i = 0; i < size_t{333} * 7; ++i) even.pixels.insert(even.pixels.end(), {200, 13, 0, 255});
  const Frame flat = downscale_area_average(even, 10, 3);
  for (size_t i = 0; i < flat.pixels.size(); i += 4)
    EXPECT_EQ((std::vector<uint8_t>(flat.pixels.begin() + i, flat.pixels.begin() + i + 4)),
              (std::vector<uint8_t>{200, 13, 0, 255}));

  Frame edge;  // 6 x 1: three black, three white pixels, to 2 x 1
  edge.width = 6, edge.height = 1, edge.stride = 24;
  for (int x = 0; x < 6; ++x) {
    const uint8_t v = x < 3 ? 0 : 255;
    edge.pixels.insert(edge.pixels.end(), {v, v, v, 255});
  }
  EXPECT_EQ(downscale_area_average(edge, 2, 1).pixels, (Bytes{0, 0, 0, 255, 255, 255, 255, 255}));
  const Frame larger = downscale_area_average(edge, 12, 4);
  EXPECT_EQ(larger.width, 6u);
  EXPECT_EQ(larger.height, 1u);
  EXPECT_EQ(larger.pixels, edge.pixels);
}

// Updating a reduction after part of its source changed gives the bytes a
// whole reduction of the changed source gives, and leaves the pixels
// outside the changed part as they were.
TEST(SystemCodecTest, UpdatingAReductionRecomputesOnlyWhatTheChangeFallsUnder) {
  struct Case {
    const char* name;
    uint32_t from_w, from_h, to_w, to_h;
    draw::RectU changed;
  };
  const Case cases[] = {
      {"inside", 97, 61, 10, 7, {30, 20, 41, 25}},
      {"at the corners", 97, 61, 10, 7, {0, 0, 1, 1}},
      {"the last pixel", 97, 61, 10, 7, {96, 60, 97, 61}},
      {"past the edge", 97, 61, 10, 7, {90, 50, 200, 200}},
      {"on a target boundary", 100, 100, 10, 10, {10, 10, 20, 20}},
      {"the same size", 9, 5, 9, 5, {2, 1, 4, 3}},
      {"a whole column", 64, 64, 3, 3, {21, 0, 22, 64}},
      {"nothing", 20, 20, 5, 5, {7, 7, 7, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame f;
    f.width = c.from_w, f.height = c.from_h, f.stride = c.from_w * 4 + 4;
    f.pixels.resize(size_t{f.stride} * f.height);
    uint32_t seed = 7;
    for (uint8_t& b : f.pixels) b = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    const Frame before = downscale_area_average(f, c.to_w, c.to_h);
    for (uint32_t y = c.changed.top; y < std::min(c.changed.bottom, f.height); ++y) {
      for (uint32_t x = c.changed.left; x < std::min(c.changed.right, f.width); ++x) {
        uint8_t* p = f.pixels.data() + size_t{y} * f.stride + x * 4;
        p[0] = 255, p[1] = 0, p[2] = static_cast<uint8_t>(p[2] ^ 0x80), p[3] = 9;
      }
    }
    Frame updated = before;
    update_area_average({f.pixels, f.width, f.height, f.stride, f.format}, updated, c.changed);
    EXPECT_EQ(updated.pixels, downscale_area_average(f, c.to_w, c.to_h).pixels);
  }
  // A change the update is not told of stays in the old pixels.
  Frame f = rgba_pattern(8, 8, true);
  const Frame before = downscale_area_average(f, 2, 2);
  f.pixels[0] ^= 0xFF;
  Frame updated = before;
  update_area_average({f.pixels, f.width, f.height, f.stride, f.format}, updated, {6, 6, 8, 8});
  EXPECT_EQ(updated.pixels, before.pixels);
}

TEST(SvgTest, DocumentsDrawUnderTheTransformAndBadOnesFail) {
  const std::string doc =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">)"
      R"(<rect x="0" y="0" width="50" height="100" fill="#ff0000"/>)"
      R"(<image href="file:///etc/hostname" x="50" y="0" width="50" height="100"/></svg>)";
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(doc.data()), doc.size());
  auto frame = render_svg(bytes, draw::Matrix3x2::scale(2.56f, 2.56f), 256, 256);
  ASSERT_TRUE(frame.has_value()) << frame.error().text;
  EXPECT_EQ(frame->format, PixelFormat::bgra_premultiplied);
  auto pixel = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = frame->pixels.data() + static_cast<size_t>(y) * frame->stride + x * 4;
    return (uint32_t{p[3]} << 24) | (p[2] << 16) | (p[1] << 8) | p[0];
  };
  EXPECT_EQ(pixel(60, 128), 0xFFFF0000u) << "the left half is red at the decode size";
  EXPECT_EQ(pixel(200, 128), 0u) << "the file reference loads nothing";
  const std::string broken = "<svg";
  auto failed = render_svg({reinterpret_cast<const uint8_t*>(broken.data()), broken.size()}, {}, 10, 10);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind, SvgRenderError::Kind::renderer);
  EXPECT_TRUE(failed.error().text.starts_with("SVG: ")) << failed.error().text;
  // A raster refused before drawing says why, apart from the renderer's
  // failures: an empty target, and one past the decode's budget.
  EXPECT_EQ(render_svg(bytes, {}, 0, 10).error().kind, SvgRenderError::Kind::refused);
  set_decode_budget(1024);
  auto over = render_svg(bytes, {}, 256, 256);
  set_decode_budget(0);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().kind, SvgRenderError::Kind::refused);
  EXPECT_TRUE(over.error().text.starts_with("SVG: ")) << over.error().text;
}

// A document's size: both sides when absolute; with a view box, a side
// that is missing or relative follows the box's aspect ratio, and with
// neither side the box's own size; nothing to size it by gives 0 x 0.
TEST(SvgTest, DocumentSizesFollowTheViewBoxWhereASideIsMissing) {
  struct Case {
    const char* attributes;
    float width, height;
  } cases[] = {
      {R"(width="30" height="20")", 30, 20},
      {R"(width="1in" height="72pt")", 96, 96},
      {R"(viewBox="0 0 30 20")", 30, 20},
      {R"(width="60" viewBox="0 0 3 2")", 60, 40},
      {R"(height="10" viewBox="0 0 3 2")", 15, 10},
      {R"(width="50%" height="20" viewBox="0 0 3 2")", 30, 20},
      {R"(width="30")", 0, 0},
  };
  for (const Case& c : cases) {
    const std::string doc = fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" {}/>)", c.attributes);
    auto size = svg_document_size({reinterpret_cast<const uint8_t*>(doc.data()), doc.size()});
    ASSERT_TRUE(size.has_value()) << c.attributes << ": " << size.error();
    EXPECT_NEAR(size->width, c.width, 1e-3) << c.attributes;
    EXPECT_NEAR(size->height, c.height, 1e-3) << c.attributes;
  }
  // Drawn at its view box's size: a view-box-only document fills the raster.
  const std::string boxed = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10">)"
                            R"(<rect width="10" height="10" fill="#0000ff"/></svg>)";
  auto frame = render_svg({reinterpret_cast<const uint8_t*>(boxed.data()), boxed.size()}, draw::Matrix3x2::scale(4, 4),
                          40, 40);
  ASSERT_TRUE(frame.has_value()) << frame.error().text;
  EXPECT_EQ(frame->pixels[static_cast<size_t>(39) * frame->stride + 39 * 4], 255) << "blue reaches the far corner";
}

}  // namespace
}  // namespace os::codec

namespace os::codec {
namespace {

// What Debian's python3-pil decodes from the same files
// (testdata/pil/record.py): exact for lossless formats, within a small
// tolerance for JPEG and lossy WebP; every frame of the GIF composed.
class OutsideReferenceTest : public ::testing::Test {
 protected:
  static Bytes read(const std::string& name) {
    std::ifstream in(std::string(QEL_SOURCE_DIR) + "/src/os/codec/testdata/pil/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static Bytes unhex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
  }
  static int max_difference(const Frame& got, const Bytes& want) {
    if (got.pixels.size() != want.size()) return 256;
    int worst = 0;
    for (size_t i = 0; i < want.size(); ++i) worst = std::max(worst, std::abs(int(got.pixels[i]) - int(want[i])));
    return worst;
  }
  nlohmann::json reference_ = nlohmann::json::parse(read("reference.json"));
};

TEST_F(OutsideReferenceTest, StillImagesDecodeAsTheOutsideDecoderDoes) {
  const std::pair<const char*, int> cases[] = {
      {"pattern.png", 0}, {"lossless.webp", 0}, {"photo.jpg", 3}, {"lossy.webp", 3}};
  for (const auto& [name, tolerance] : cases) {
    auto got = decode_raster(read(name));
    ASSERT_TRUE(got.has_value()) << name << ": " << got.error();
    EXPECT_LE(max_difference(*got, unhex(reference_.at(name).get<std::string>())), tolerance) << name;
  }
}

TEST_F(OutsideReferenceTest, GifFramesComposeAsTheOutsideDecoderDoes) {
  auto source = open_animation(read("anim.gif"), AnimationKind::gif);
  ASSERT_TRUE(source.has_value()) << source.error();
  const auto& frames = reference_.at("anim.gif");
  for (size_t i = 0; i < frames.size(); ++i) {
    AnimationStep step = (*source)->next();
    ASSERT_EQ(step.kind, AnimationStep::Kind::frame) << "frame " << i << ": " << step.error;
    EXPECT_EQ(max_difference(step.frame.canvas, unhex(frames[i].get<std::string>())), 0) << "frame " << i;
  }
}

}  // namespace
}  // namespace os::codec
