// What tests read of a headless run's output: the window frames the
// runner wrote as PNG files ("window-<n>-<frame>.png"), their pixels, and
// the view rectangles the close switch logs at Debug.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "os/codec/codec.h"

namespace runner::testing_support {

namespace fs = std::filesystem;

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool near(Rgb o, int tolerance) const {
    return std::abs(r - o.r) <= tolerance && std::abs(g - o.g) <= tolerance && std::abs(b - o.b) <= tolerance;
  }
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// "#rrggbb".
std::string hex(Rgb c);

std::vector<uint8_t> read_bytes(const fs::path& file);

// A decoded image with straight RGB reads.
struct Image {
  os::codec::Frame frame;
  uint32_t width() const { return frame.width; }
  uint32_t height() const { return frame.height; }
  Rgb at(uint32_t x, uint32_t y) const {
    const uint8_t* p = frame.pixels.data() + static_cast<size_t>(y) * frame.stride + static_cast<size_t>(x) * 4;
    if (frame.format == os::codec::PixelFormat::rgba_straight) return {p[0], p[1], p[2]};
    return {p[2], p[1], p[0]};
  }
};

// The decoded PNG; nullopt with `*error` set when it cannot be read.
std::optional<Image> load_image(const fs::path& file, std::string* error);

// How many pixels of two images of one size differ by more than
// `tolerance` in a channel; every pixel when the sizes differ.
uint64_t differing_pixels(const Image& a, const Image& b, int tolerance);

// The file of frame `frame` (from 1) of window `window` (the main window is 1).
fs::path frame_file(const fs::path& dir, uint32_t window, uint64_t frame);

// The frame files by window number (the order in which windows first
// showed a frame), each window's in frame order.
std::map<uint32_t, std::vector<fs::path>> frames_by_window(const fs::path& dir);

// The highest-numbered frame file of the main window ("window-1-<n>.png").
std::optional<fs::path> last_main_window_frame(const fs::path& dir);

// A view's rectangle in the window: x, y, width, height.
using Box = std::array<double, 4>;

// The view rectangles the close switch logs for the last frame, by node id.
std::map<uint32_t, Box> logged_views(const std::string& output);

}  // namespace runner::testing_support
