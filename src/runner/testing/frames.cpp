/*
 * Turns a run's leftovers, image files and log text, into values a test can compare. File names
 * are parsed with regular expressions and ordered by their numbers, while pixels are compared
 * through decoded images.
 */
#include "runner/testing/frames.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <system_error>

#include <fmt/format.h>

namespace runner::testing_support {

std::string hex(Rgb c) { return fmt::format("#{:02x}{:02x}{:02x}", c.r, c.g, c.b); }

// A file that cannot be opened yields an empty vector, not an error.
std::vector<uint8_t> read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `error` is written only on failure, and must not be null then.
std::optional<Image> load_image(const fs::path& file, std::string* error) {
  auto frame = os::codec::decode_raster(read_bytes(file));
  if (!frame) {
    *error = frame.error();
    return std::nullopt;
  }
  return Image{std::move(*frame)};
}

uint64_t differing_pixels(const Image& a, const Image& b, int tolerance) {
  if (a.width() != b.width() || a.height() != b.height()) {
    // Counts the larger width times the larger height: 4 x 2 against 3 x 5 gives 20. Widening
    // before the multiplication keeps large sizes from overflowing 32 bits.
    return static_cast<uint64_t>(std::max(a.width(), b.width())) * std::max(a.height(), b.height());
  }
  uint64_t differ = 0;
  for (uint32_t y = 0; y < a.height(); ++y) {
    for (uint32_t x = 0; x < a.width(); ++x) {
      if (!a.at(x, y).near(b.at(x, y), tolerance)) ++differ;
    }
  }
  return differ;
}

fs::path frame_file(const fs::path& dir, uint32_t window, uint64_t frame) {
  return dir / fmt::format("window-{}-{}.png", window, frame);
}

std::map<uint32_t, std::vector<fs::path>> frames_by_window(const fs::path& dir) {
  static const std::regex name(R"(window-(\d+)-(\d+)\.png)");
  // Numeric keys put frame 10 after frame 9, where sorting by name would put it before.
  std::map<uint32_t, std::map<uint64_t, fs::path>> sorted;
  std::error_code ec;
  // With the error code passed, a folder that cannot be opened gives an empty map instead of
  // throwing.
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    std::smatch m;
    const std::string file = entry.path().filename().string();
    if (std::regex_match(file, m, name)) sorted[std::stoul(m[1])][std::stoull(m[2])] = entry.path();
  }
  std::map<uint32_t, std::vector<fs::path>> out;
  for (auto& [window, files] : sorted) {
    for (auto& [n, path] : files) out[window].push_back(path);
  }
  return out;
}

std::optional<fs::path> last_main_window_frame(const fs::path& dir) {
  static const std::regex name(R"(window-1-(\d+)\.png)");
  std::optional<fs::path> last;
  uint64_t last_n = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::smatch m;
    const std::string file = entry.path().filename().string();
    if (!std::regex_match(file, m, name)) continue;
    const uint64_t n = std::stoull(m[1]);
    // Directory order is unspecified, so the numbers are compared; the test on `last` lets the
    // first match in, even one numbered 0.
    if (!last || n > last_n) {
      last = entry.path();
      last_n = n;
    }
  }
  return last;
}

std::map<uint32_t, Box> logged_views(const std::string& output) {
  static const std::regex line(R"(close switch: view (\d+) at (\S+) (\S+) (\S+) (\S+))");
  std::map<uint32_t, Box> views;
  for (auto it = std::sregex_iterator(output.begin(), output.end(), line); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    // A later line for the same view overwrites the earlier one, so the result holds each view's
    // last logged rectangle. The pattern takes any text without spaces, and std::stod throws if it
    // does not begin with a number.
    views[static_cast<uint32_t>(std::stoul(m[1]))] = {std::stod(m[2]), std::stod(m[3]), std::stod(m[4]),
                                                      std::stod(m[5])};
  }
  return views;
}

}  // namespace runner::testing_support
