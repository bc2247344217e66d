// The drawing tests' fixture: a device, a context, two solid brushes, and
// pixel checks with a tolerance.
#pragma once

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "os/codec/codec.h"
#include "os/draw/device_context.h"
#include "os/gfx/device.h"
#include "os/testing/fault.h"

namespace os::draw::test_support {

// An absolute path, so a test that loads this font needs it installed in exactly this place.
inline constexpr char kDejaVuSans[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// One pixel as premultiplied channels from 0 to 255, in the bitmap's byte order: half-opaque red
// is {0, 0, 128, 128}, not {0, 0, 255, 128}.
struct Bgra {
  int b, g, r, a;
  friend bool operator==(const Bgra&, const Bgra&) = default;
};

inline Bgra at(const Bitmap& bitmap, uint32_t x, uint32_t y) {
  // The packed value holds blue in the low byte and alpha in the high one: 0xFF0000FF unpacks to b
  // = 255, a = 255, which is `kBlue`.
  const uint32_t v = bitmap.pixels().pixel(x, y);
  return {static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF),
          static_cast<int>(v >> 24)};
}

// Compares premultiplied bytes within a tolerance per channel (2 unless told).
inline ::testing::AssertionResult near(const Bitmap& bitmap, uint32_t x, uint32_t y, Bgra want, int tolerance = 2) {
  const Bgra got = at(bitmap, x, y);
  // Each channel is judged alone and the limit is inclusive: with tolerance 2, a wanted 255
  // accepts 253 and rejects 252.
  if (std::abs(got.b - want.b) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
      std::abs(got.r - want.r) <= tolerance && std::abs(got.a - want.a) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << fmt::format("pixel ({}, {}) is b={} g={} r={} a={}, want b={} g={} r={} a={}",
                                                      x, y, got.b, got.g, got.r, got.a, want.b, want.g, want.r, want.a);
}

// Compares a bitmap with the golden image testdata/<name>.png (straight
// RGBA, compared premultiplied) within a tolerance per channel;
// QEL_UPDATE_GOLDEN=1 writes the file from the bitmap instead.
inline ::testing::AssertionResult matches_golden(const Bitmap& bitmap, std::string_view name, int tolerance = 3) {
  // Built from the source tree's path, so the result does not depend on the directory the test is
  // run from.
  const std::filesystem::path path =
      std::filesystem::path(QEL_SOURCE_DIR) / "src/os/draw/testdata" / (std::string(name) + ".png");
  const PixelView v = bitmap.pixels();
  // Only the exact value "1" switches to writing. That branch returns success without comparing
  // anything, so a run with it set proves nothing about the image.
  if (const char* update = std::getenv("QEL_UPDATE_GOLDEN"); update && std::string_view(update) == "1") {
    std::vector<uint8_t> straight(static_cast<size_t>(v.width) * v.height * 4);
    for (uint32_t y = 0; y < v.height; ++y) {
      for (uint32_t x = 0; x < v.width; ++x) {
        const uint8_t* p = v.row(y) + x * 4;
        uint8_t* o = straight.data() + (static_cast<size_t>(y) * v.width + x) * 4;
        const uint32_t a = p[3];
        // Undoes the premultiplication, rounding to nearest: 64 at alpha 128 gives (64 * 255 + 64)
        // / 128 = 128. Alpha 0 has no colour to recover and would divide by zero; the min keeps a
        // channel larger than its alpha from wrapping in the byte.
        for (int c = 0; c < 3; ++c) o[c] = a ? static_cast<uint8_t>(std::min<uint32_t>(255, (p[c] * 255 + a / 2) / a)) : 0;
        o[3] = p[3];
      }
    }
    auto png = codec::encode_png(codec::FrameView{straight, v.width, v.height, v.width * 4});
    if (!png) return ::testing::AssertionFailure() << "the golden image could not be encoded";
    // An ofstream does not create missing directories.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()),
                                                static_cast<std::streamsize>(png->size()));
    return ::testing::AssertionSuccess();
  }
  std::ifstream in(path, std::ios::binary);
  // A stream that failed to open yields no bytes, so a missing golden file reaches the decoder as
  // empty input and is reported through its error.
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  auto golden = codec::decode_raster(bytes);
  if (!golden) return ::testing::AssertionFailure() << path << ": " << golden.error() << " (QEL_UPDATE_GOLDEN=1 makes it)";
  // Must come before the loops, which index the golden pixels by the bitmap's width and height.
  if (golden->width != v.width || golden->height != v.height) {
    return ::testing::AssertionFailure() << path << " is " << golden->width << " x " << golden->height;
  }
  uint32_t differ = 0, first_x = 0, first_y = 0;
  for (uint32_t y = 0; y < v.height; ++y) {
    for (uint32_t x = 0; x < v.width; ++x) {
      const uint8_t* g = golden->pixels.data() + static_cast<size_t>(y) * golden->stride + x * 4;
      const uint8_t* p = v.row(y) + x * 4;
      const int a = g[3];
      // Premultiplies the golden pixel and reorders RGBA to the bitmap's BGRA. Straight 128 at
      // alpha 128 gives (16384 + 127) / 255 = 64. Rounding on the way to straight colour and back
      // can shift a value, which the tolerance absorbs.
      const int want[4] = {(g[2] * a + 127) / 255, (g[1] * a + 127) / 255, (g[0] * a + 127) / 255, a};
      bool same = true;
      for (int c = 0; c < 4; ++c) same = same && std::abs(p[c] - want[c]) <= tolerance;
      // `differ` grows only for a mismatch, and the old value 0 marks the first one in row order,
      // whose position goes into the message.
      if (!same && differ++ == 0) {
        first_x = x;
        first_y = y;
      }
    }
  }
  if (differ == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differ << " pixels differ from " << path << " by more than " << tolerance
                                       << ", the first at (" << first_x << ", " << first_y << ")";
}

// These are opaque or fully clear, so their premultiplied and straight values are the same.
inline constexpr Bgra kRed{0, 0, 255, 255};
inline constexpr Bgra kBlue{255, 0, 0, 255};
inline constexpr Bgra kWhite{255, 255, 255, 255};
inline constexpr Bgra kClearPixel{0, 0, 0, 0};

// Googletest builds a new fixture for every test, so targets, transforms and brushes do not pass
// from one test to another.
class DrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before any creation, so that a fault left armed elsewhere can't hit the setup.
    os::testing::clear_faults();
    device_ = *gfx::create_device(gfx::DriverType::hardware, 0);
    context_ = *create_device_context(device_);
    red_ = *context_->create_solid_color_brush({1, 0, 0, 1});
    white_ = *context_->create_solid_color_brush({1, 1, 1, 1});
    factory_ = *create_factory();
  }
  // Disarms whatever the test armed, also when an assertion ended it early.
  void TearDown() override { os::testing::clear_faults(); }

  Ref<Bitmap> bitmap(uint32_t w, uint32_t h, AlphaMode alpha = AlphaMode::premultiplied) {
    // No initial pixels and a stride of 0. Tests count on untouched areas reading as
    // `kClearPixel`.
    return *context_->create_bitmap({w, h}, {}, 0, BitmapProperties{alpha});
  }

  // Runs one drawing on `target` and answers end_draw's result.
  template <class F>
  HrResult<void> draw(Image& target, F&& body) {
    // Taking an `Image` lets the same helper draw into bitmaps and record command lists. The
    // target stays set afterwards, until the next call replaces it.
    context_->set_target(&target);
    context_->begin_draw();
    body(*context_);
    // The body's own result is ignored, so callers check this one to learn whether the drawing
    // succeeded.
    return context_->end_draw();
  }

  // Members are destroyed in reverse order, so the brushes and the context let go of their
  // references before the device's is dropped.
  Ref<gfx::Device> device_;
  Ref<DeviceContext> context_;
  Ref<SolidColorBrush> red_, white_;
  Ref<Factory> factory_;
};

}  // namespace os::draw::test_support
