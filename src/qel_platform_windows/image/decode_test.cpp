#include "qel_platform_windows/image/decode.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <webp/encode.h>

#include "qel_core/paint/svg.h"

#include "os/codec/codec.h"
#include "os/codec/testing/gif_writer.h"
#include "os/codec/testing/jpeg_writer.h"
#include "qel_platform_windows/image/animation.h"

namespace qel_platform_windows::image {
namespace {

// A PNG of the size, one colour.
std::vector<uint8_t> png_of(uint32_t w, uint32_t h) {
  os::codec::Frame f;
  f.width = w, f.height = h, f.stride = w * 4, f.format = os::codec::PixelFormat::rgba_straight;
  f.pixels.assign(static_cast<size_t>(f.stride) * h, 0);
  for (size_t i = 0; i < f.pixels.size(); i += 4) f.pixels[i] = 200, f.pixels[i + 3] = 255;
  return *os::codec::encode_png(f);
}

std::vector<uint8_t> jpeg_of(uint32_t w, uint32_t h) {
  os::codec::Frame f;
  f.width = w, f.height = h, f.stride = w * 4;
  f.pixels.assign(size_t{f.stride} * h, 255);
  for (size_t i = 0; i < f.pixels.size(); i += 4) f.pixels[i] = 200;
  return os::codec::testing::jpeg_of(f, false);
}

// A lossy WebP of the size without alpha, one colour.
std::vector<uint8_t> webp_of(uint32_t w, uint32_t h) {
  const std::vector<uint8_t> rgb = [&] {
    std::vector<uint8_t> v(size_t{w} * h * 3, 255);
    for (size_t i = 0; i < v.size(); i += 3) v[i] = 200;
    return v;
  }();
  uint8_t* out = nullptr;
  const size_t size = WebPEncodeRGB(rgb.data(), static_cast<int>(w), static_cast<int>(h), static_cast<int>(w * 3), 90, &out);
  std::vector<uint8_t> bytes(out, out + size);
  WebPFree(out);
  return bytes;
}

std::vector<uint8_t> svg_of(int w, int h) {
  const std::string doc = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) + "\" height=\"" +
                          std::to_string(h) + "\"><rect width=\"100%\" height=\"100%\" fill=\"#00ff00\"/></svg>";
  return {doc.begin(), doc.end()};
}

struct SizeCase {
  const char* name;
  std::vector<uint8_t> bytes;
  uint32_t decode_size;
  uint32_t width, height;
  NaturalSize natural;
};

TEST(DecodeImageTest, RastersAndSvgFitTheirDecodeSize) {
  const NaturalSize png100{NaturalSize::Kind::pixels, 100, 50};
  NaturalSize svg100{NaturalSize::Kind::vector};
  svg100.vector_width = 100, svg100.vector_height = 100;
  const SizeCase cases[] = {
      {"PNG at its size", png_of(100, 50), 0, 100, 50, png100},
      {"PNG scaled to 40", png_of(100, 50), 40, 40, 20, png100},
      {"PNG not scaled up", png_of(100, 50), 9000, 100, 50, png100},
      {"PNG past 8192", png_of(10000, 2000), 0, 8192, 1638, {NaturalSize::Kind::pixels, 10000, 2000}},
      {"JPEG at its size", jpeg_of(100, 50), 0, 100, 50, png100},
      {"JPEG decoded reduced to 40", jpeg_of(100, 50), 40, 40, 20, png100},
      {"JPEG decoded reduced to 33", jpeg_of(100, 50), 33, 33, 17, png100},
      {"JPEG past 8192", jpeg_of(9000, 100), 0, 8192, 91, {NaturalSize::Kind::pixels, 9000, 100}},
      {"WebP at its size", webp_of(100, 50), 0, 100, 50, png100},
      {"WebP decoded reduced to 33", webp_of(100, 50), 33, 33, 17, png100},
      {"WebP past 8192", webp_of(9000, 100), 0, 8192, 91, {NaturalSize::Kind::pixels, 9000, 100}},
      {"SVG with no decode size", svg_of(100, 100), 0, 1, 1, svg100},
      {"SVG at 256", svg_of(100, 100), 256, 256, 256, svg100},
      {"SVG capped at 4096 x 4096", svg_of(100, 100), 20000, 4096, 4096, svg100},
  };
  for (const SizeCase& c : cases) {
    auto decoded = decode_image({.bytes = c.bytes, .decode_size = c.decode_size});
    ASSERT_TRUE(decoded.has_value()) << c.name << ": " << decoded.error();
    const ImageFrame& f = *decoded->first_frame;
    EXPECT_EQ(f.width, c.width) << c.name;
    EXPECT_EQ(f.height, c.height) << c.name;
    EXPECT_EQ(f.pixels.size(), size_t{c.width} * c.height * 4) << c.name;
    EXPECT_EQ(decoded->natural_size, c.natural) << c.name;
    EXPECT_EQ(decoded->byte_estimate, f.pixels.size()) << c.name;
  }
}

TEST(DecodeImageTest, PixelsArePremultipliedBgra) {
  auto png = decode_image({.bytes = png_of(2, 2)});
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ((std::vector<uint8_t>(png->first_frame->pixels.begin(), png->first_frame->pixels.begin() + 4)),
            (std::vector<uint8_t>{0, 0, 200, 255}));
  auto svg = decode_image({.bytes = svg_of(10, 10), .decode_size = 10});
  ASSERT_TRUE(svg.has_value()) << svg.error();
  EXPECT_EQ((std::vector<uint8_t>(svg->first_frame->pixels.begin(), svg->first_frame->pixels.begin() + 4)),
            (std::vector<uint8_t>{0, 255, 0, 255}));
  std::vector<uint8_t> rgba{255, 128, 0, 128};
  premultiply_rgba(rgba);
  EXPECT_EQ(rgba, (std::vector<uint8_t>{0, 64, 128, 128}));
  EXPECT_LT(png->first_frame->id, svg->first_frame->id) << "frame ids count up";
}

TEST(DecodeImageTest, PreloadedPixelsMustCoverTheirSize) {
  struct Case {
    uint32_t w, h;
    size_t bytes;
    bool ok;
  } cases[] = {{4, 4, 60, false}, {4, 4, 64, true}, {4, 4, 80, true}, {0, 5, 0, true}, {3, 3, 0, false}};
  for (const Case& c : cases) {
    const PreloadedPixels preloaded{[&] { return std::optional(std::vector<uint8_t>(c.bytes, 255)); }, c.w, c.h};
    auto decoded = decode_image({.preloaded = &preloaded, .decode_size = 1});
    EXPECT_EQ(decoded.has_value(), c.ok) << c.w << " x " << c.h << " from " << c.bytes;
    if (!c.ok) {
      EXPECT_EQ(decoded.error(), kWrongRgbaSize);
      continue;
    }
    EXPECT_EQ(decoded->first_frame->width, c.w) << "preloaded pixels are never scaled";
    EXPECT_EQ(decoded->first_frame->height, c.h);
  }
  // A provider that yields nothing hands over to the encoded bytes.
  const PreloadedPixels nothing{[] { return std::optional<std::vector<uint8_t>>(); }, 9, 9};
  const std::vector<uint8_t> png = png_of(3, 2);
  auto decoded = decode_image({.bytes = png, .preloaded = &nothing});
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->first_frame->width, 3u);
}

TEST(DecodeImageTest, FailuresNameBothDecoders) {
  std::vector<uint8_t> png = png_of(8, 8);
  png.resize(png.size() / 2);
  auto truncated = decode_image({.bytes = png});
  ASSERT_FALSE(truncated.has_value());
  EXPECT_NE(truncated.error().find("; PNG: "), std::string::npos) << truncated.error();
  const std::vector<uint8_t> unknown{'n', 'o', 'p', 'e'};
  EXPECT_EQ(decode_image({.bytes = unknown}).error(),
            "no imaging component recognises these bytes; not a recognised image");
  const std::string empty = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"0\" height=\"10\"/>";
  EXPECT_EQ(decode_image({.bytes = {reinterpret_cast<const uint8_t*>(empty.data()), empty.size()}}).error(),
            "the SVG has no area: a zero width or height, or nothing to size it by");
  // A raster past the decode's budget is refused with the budget's text,
  // not reported as a renderer failure. The budget holds the document's
  // reading (128 bytes a byte of its text), not the 256 KiB raster.
  os::codec::set_decode_budget(65536);
  auto over = decode_image({.bytes = svg_of(100, 100), .decode_size = 256});
  os::codec::set_decode_budget(0);
  ASSERT_FALSE(over.has_value());
  EXPECT_TRUE(over.error().starts_with("SVG: ")) << over.error();
}

// Five nested translucent groups hold five raster-sized layers at once,
// each 4 pixels larger each way: 5 x 4100 x 4100 pixels is over the
// allowance, 5 x 260 x 260 is not.
TEST(DecodeImageTest, SvgLayersMustFitTheirAllowance) {
  std::string nested = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">";
  for (int i = 0; i < 5; ++i) nested += "<g opacity=\"0.9\">";
  nested += "<rect width=\"100\" height=\"100\" fill=\"red\"/>";
  for (int i = 0; i < 5; ++i) nested += "</g>";
  nested += "</svg>";
  const std::span<const uint8_t> bytes{reinterpret_cast<const uint8_t*>(nested.data()), nested.size()};
  EXPECT_EQ(decode_image({.bytes = bytes, .decode_size = 4096}).error(),
            "drawing the SVG would hold about 84050000 pixels of layers at once, over the 67108864 allowed");
  auto small = decode_image({.bytes = bytes, .decode_size = 256});
  ASSERT_TRUE(small.has_value()) << small.error();
  EXPECT_EQ(small->first_frame->width, 256u);
}

// The system fonts are set up for the first document with text that is
// drawn, never for one without.
TEST(DecodeImageTest, OnlyAnSvgWithTextPreparesTheSystemFonts) {
  const auto bytes = [](const std::string& s) {
    return std::span<const uint8_t>{reinterpret_cast<const uint8_t*>(s.data()), s.size()};
  };
  const bool before = qel_core::paint::svg_fonts_prepared();
  const std::string shapes = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect/></svg>";
  ASSERT_TRUE(decode_image({.bytes = bytes(shapes), .decode_size = 10}));
  EXPECT_EQ(qel_core::paint::svg_fonts_prepared(), before);
  const std::string words =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"10\"><text y=\"9\">Hi</text></svg>";
  ASSERT_TRUE(decode_image({.bytes = bytes(words), .decode_size = 40}));
  EXPECT_TRUE(qel_core::paint::svg_fonts_prepared());
}

TEST(DecodeImageTest, AnimatedGifsKeepTheirAnimationUnlessAStillIsAsked) {
  std::vector<os::codec::testing::GifFrame> frames{{0, 0, 3, 2, {0, 1, 2, 3, 0, 1}, DISPOSE_DO_NOT, 5},
                                                   {0, 0, 1, 1, {2}, DISPOSE_DO_NOT, 5}};
  const std::vector<uint8_t> gif = os::codec::testing::gif_of(3, 2, frames);
  auto animated = decode_image({.bytes = gif});
  ASSERT_TRUE(animated.has_value()) << animated.error();
  ASSERT_TRUE(animated->animation);
  EXPECT_EQ(animated->animation->delays, (std::vector<uint32_t>{50, 50}));
  EXPECT_EQ(animated->natural_size, (NaturalSize{NaturalSize::Kind::pixels, 3, 2}));
  EXPECT_EQ(animated->byte_estimate, 2u * 3 * 2 * 4) << "both frames in memory";
  auto still = decode_image({.bytes = gif, .still_only = true});
  ASSERT_TRUE(still.has_value());
  EXPECT_FALSE(still->animation);
}

TEST(DecodeImageTest, FitDecodeSizeKeepsOneSideAtLeastOne) {
  EXPECT_EQ(fit_decode_size(100, 50, 0), (std::pair<uint32_t, uint32_t>{100, 50}));
  EXPECT_EQ(fit_decode_size(10000, 2000, 0), (std::pair<uint32_t, uint32_t>{8192, 1638}));
  EXPECT_EQ(fit_decode_size(100000, 1, 100), (std::pair<uint32_t, uint32_t>{100, 1}));
  EXPECT_EQ(fit_decode_size(100, 50, 20000), (std::pair<uint32_t, uint32_t>{100, 50}));
}

}  // namespace
}  // namespace qel_platform_windows::image
