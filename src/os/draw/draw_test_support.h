// The drawing tests' fixture: a device, a context, two solid brushes, and
// pixel checks with a tolerance.
#pragma once

#include <cmath>
#include <cstdlib>
#include <string>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "os/draw/device_context.h"
#include "os/gfx/device.h"
#include "os/testing/fault.h"

namespace os::draw::test_support {

inline constexpr char kDejaVuSans[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Bgra {
  int b, g, r, a;
  friend bool operator==(const Bgra&, const Bgra&) = default;
};

inline Bgra at(const Bitmap& bitmap, uint32_t x, uint32_t y) {
  const uint32_t v = bitmap.pixels().pixel(x, y);
  return {static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF),
          static_cast<int>(v >> 24)};
}

// Compares premultiplied bytes within a tolerance per channel (2 unless told).
inline ::testing::AssertionResult near(const Bitmap& bitmap, uint32_t x, uint32_t y, Bgra want, int tolerance = 2) {
  const Bgra got = at(bitmap, x, y);
  if (std::abs(got.b - want.b) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
      std::abs(got.r - want.r) <= tolerance && std::abs(got.a - want.a) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << fmt::format("pixel ({}, {}) is b={} g={} r={} a={}, want b={} g={} r={} a={}",
                                                      x, y, got.b, got.g, got.r, got.a, want.b, want.g, want.r, want.a);
}

inline constexpr Bgra kRed{0, 0, 255, 255};
inline constexpr Bgra kBlue{255, 0, 0, 255};
inline constexpr Bgra kWhite{255, 255, 255, 255};
inline constexpr Bgra kClearPixel{0, 0, 0, 0};

class DrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::testing::clear_faults();
    device_ = *gfx::create_device(gfx::DriverType::hardware, 0);
    context_ = *create_device_context(device_);
    red_ = *context_->create_solid_color_brush({1, 0, 0, 1});
    white_ = *context_->create_solid_color_brush({1, 1, 1, 1});
    factory_ = *create_factory();
  }
  void TearDown() override { os::testing::clear_faults(); }

  Ref<Bitmap> bitmap(uint32_t w, uint32_t h, AlphaMode alpha = AlphaMode::premultiplied) {
    return *context_->create_bitmap({w, h}, {}, 0, BitmapProperties{alpha});
  }

  // Runs one drawing on `target` and answers end_draw's result.
  template <class F>
  HrResult<void> draw(Image& target, F&& body) {
    context_->set_target(&target);
    context_->begin_draw();
    body(*context_);
    return context_->end_draw();
  }

  Ref<gfx::Device> device_;
  Ref<DeviceContext> context_;
  Ref<SolidColorBrush> red_, white_;
  Ref<Factory> factory_;
};

}  // namespace os::draw::test_support
