// libFuzzer target: the general raster decoder on any bytes (PNG, JPEG,
// GIF, WebP, BMP and ICO, told from the bytes), and the two readers behind
// it that callers also reach directly: icon entries and animation frames.
// Whatever the bytes, nothing crashes, and an image that decodes holds its
// whole size in pixels.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "os/codec/codec.h"
#include "testing/fuzz/finding.h"

namespace {

constexpr std::string_view kName = "raster_fuzzer";

void check_frame(const os::codec::Frame& f, std::string_view what) {
  using qel_testing::fuzz::finding;
  if (f.width == 0 || f.height == 0) finding(kName, std::string(what) + ": an empty image decoded");
  if (f.stride < f.width * 4) finding(kName, std::string(what) + ": rows shorter than the width");
  const uint64_t need = static_cast<uint64_t>(f.stride) * (f.height - 1) + uint64_t{f.width} * 4;
  if (f.pixels.size() < need) finding(kName, std::string(what) + ": fewer pixels than the size");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (auto frame = os::codec::decode_raster(bytes)) check_frame(*frame, "decode_raster");
  if (auto icons = os::codec::read_ico(bytes)) {
    for (const auto& entry : *icons) check_frame(entry.frame, "read_ico");
  }
  for (auto kind : {os::codec::AnimationKind::gif, os::codec::AnimationKind::webp}) {
    auto animation = os::codec::open_animation(bytes, kind);
    if (!animation) continue;
    // A few frames are enough to reach disposal and blending.
    for (int i = 0; i < 8; ++i) {
      os::codec::AnimationStep step = (*animation)->next();
      if (step.kind != os::codec::AnimationStep::Kind::frame) break;
      check_frame(step.frame.canvas, "open_animation");
    }
  }
  return 0;
}
