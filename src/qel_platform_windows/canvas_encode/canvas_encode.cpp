/*
 * Turns premultiplied canvas pixels into a PNG file or an error message, and runs that as a
 * worker's job. Control goes from the job slot through un-premultiplying, the size checks and the
 * codec to a result that is posted with the job's own window, surface key and request id.
 */
#include "qel_platform_windows/canvas_encode/canvas_encode.h"

#include <limits>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "os/codec/codec.h"
#include "os/status.h"
#include "os/utf.h"
#include "qel_platform_windows/canvas/encode_result.h"

namespace qel_platform_windows::canvas_encode {
namespace {

inline constexpr uint64_t kLargestFile = uint64_t{4} << 30;  // 4 GiB

// "0x88982F60: " and the text the codec gave, else the system's text for
// the code.
std::string error_text(const os::Error& error) {
  std::string text = os::utf8_lossy(error.description);
  if (text.empty()) text = os::system_message(error.hr);
  return fmt::format("0x{:08X}: {}", static_cast<uint32_t>(error.hr.value), text);
}

EncodeResult failed(const os::Error& error) {
  std::string message = fmt::format(fmt::runtime(kEncodeFailed), error_text(error));
  return {canvas::kResultError, std::vector<uint8_t>(message.begin(), message.end())};
}

}  // namespace

void unpremultiply(std::span<uint8_t> pixels) {
  const size_t whole = pixels.size() / 4 * 4;
  for (size_t i = 0; i < whole; i += 4) {
    const uint8_t a = pixels[i + 3];
    // Alpha 0 would divide by zero, and at 255 the formula gives the byte back unchanged.
    if (a == 0 || a == 255) continue;
    for (size_t c = 0; c < 3; ++c) pixels[i + c] = os::codec::unpremultiply(pixels[i + c], a);
  }
}

EncodeResult encode_png(std::vector<uint8_t> pixels, int32_t width, int32_t height) {
  unpremultiply(pixels);
  if (width <= 0 || height <= 0) return failed({os::E_INVALIDARG, {}});
  const uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
  // The row length w * 4 has to fit 32 bits, so widths from 1073741824 on are refused.
  if (uint64_t{w} * 4 > std::numeric_limits<uint32_t>::max()) return failed({os::E_INVALIDARG, {}});
  auto encoded = os::codec::encode_png(
      os::codec::FrameView{pixels, w, h, w * 4, os::codec::PixelFormat::bgra_straight});
  if (!encoded) return failed(encoded.error());
  // A file of exactly 4 GiB is refused too.
  if (encoded->size() >= kLargestFile) return failed({os::E_OUTOFMEMORY, {}});
  return {canvas::kResultFile, std::move(*encoded)};
}

void run_job(std::shared_ptr<JobSlot> slot) {
  std::optional<EncodeJob> job;
  {
    std::lock_guard lock(slot->mutex);
    // Emptied under the lock, so a job is taken once; the encoding then runs without holding up
    // whoever fills the slot.
    job = std::exchange(slot->job, std::nullopt);
  }
  if (!job) return;
  EncodeResult result = encode_png(std::move(job->pixels), job->width, job->height);
  (void)canvas::post_encode_result(
      job->target, canvas::EncodeResultState{result.kind, std::move(result.bytes), job->surface_key, job->request_id});
}

}  // namespace qel_platform_windows::canvas_encode
