// libFuzzer target: the general raster decoder on any bytes (PNG, JPEG,
// GIF, WebP, BMP and ICO, told from the bytes) with the header probe, the
// system codec's decoder and conversion, and the two readers behind them
// that callers also reach directly: icon entries and animation frames,
// stepped to the end. Whatever the bytes, nothing crashes, an image that
// decodes holds its whole size in pixels, and the probe of a PNG, JPEG,
// GIF or BMP that decodes gives the decoded size.
#include <cstddef>
#include <cstdint>
#include <optional>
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
  const std::optional<os::draw::SizeU> probed = os::codec::probe_size(bytes);
  if (auto frame = os::codec::decode_raster(bytes)) {
    check_frame(*frame, "decode_raster");
    const bool header_sized = size >= 2 && (data[0] == 0x89 || data[0] == 0xFF || data[0] == 'G' || data[0] == 'B');
    if (header_sized && probed && (probed->width != frame->width || probed->height != frame->height)) {
      qel_testing::fuzz::finding(kName, "the probe's size is not the decoded size");
    }
  }
  if (auto decoder = os::codec::create_decoder(bytes)) {
    if (auto source = (*decoder)->frame(0)) {
      if (auto converted = os::codec::convert(**source, os::codec::PixelFormat::bgra_premultiplied)) {
        if (const os::codec::Frame* f = (*converted)->decoded_frame()) check_frame(*f, "convert");
      }
    }
  }
  if (auto icons = os::codec::read_ico(bytes)) {
    for (const auto& entry : *icons) check_frame(entry.frame, "read_ico");
  }
  for (auto kind : {os::codec::AnimationKind::gif, os::codec::AnimationKind::webp}) {
    auto animation = os::codec::open_animation(bytes, kind);
    if (!animation) continue;
    // To the end: the source caps its own steps. Every other step is
    // skipped, its canvas read in place.
    for (std::uint32_t i = 0;; ++i) {
      const bool skipped = i % 2 == 1;
      os::codec::AnimationStep step = skipped ? (*animation)->skip() : (*animation)->next();
      if (step.kind != os::codec::AnimationStep::Kind::frame) break;
      if (!skipped) check_frame(step.frame.canvas, "open_animation");
      const os::codec::FrameView canvas = (*animation)->canvas();
      const os::draw::RectU& changed = step.frame.changed;
      if (canvas.pixels.size() < std::size_t{canvas.stride} * canvas.height || changed.left > changed.right ||
          changed.top > changed.bottom || changed.right > canvas.width || changed.bottom > canvas.height) {
        qel_testing::fuzz::finding(kName, "a step's canvas or changed rectangle lies outside its bounds");
      }
    }
  }
  return 0;
}
