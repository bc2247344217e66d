// Animated GIF and WebP images: the first pass that decodes a small
// animation whole (at most 600 frames, 48 MiB of scaled frames), and the
// frame stream that keeps a large one as its first frame plus a worker
// ("qel-animation") decoding the next few frames just ahead of the one
// shown, within a process-wide allowance of 4 workers and 128 MiB.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "qel_core/image/budget.h"
#include "qel_platform_windows/image/decode.h"

namespace qel_platform_windows::image {

inline constexpr uint32_t kMaxAnimationFrames = 600;
inline constexpr uint64_t kMaxAnimationBytes = 50'331'648;  // 48 MiB of scaled frames in memory
inline constexpr uint64_t kMaxStreamCost = qel_core::image::kMaxAnimationWorkerBytes;  // for all running streams
inline constexpr uint32_t kMaxStreamWorkers = qel_core::image::kMaxAnimationWorkers;
inline constexpr uint32_t kWorkerIdleMs = 2000;
inline constexpr char kAnimationLogTarget[] = "qel_platform_windows::image::animation";

enum class AnimationKind : uint8_t { gif = 2, webp = 3 };

struct FrameStream {
  uint64_t cost = 0;
  std::mutex mutex;
  // Guarded by mutex:
  std::deque<std::pair<uint64_t, std::shared_ptr<ImageFrame>>> queue;  // at most 3
  uint64_t current_index = 0;
  std::shared_ptr<ImageFrame> current_frame;
  uint64_t wanted_index = 0;
  bool running = false;
  bool notified = false;
  bool failed = false;
  bool stop = false;
  // Set once:
  std::shared_ptr<const std::vector<uint8_t>> source;
  uint64_t frame_count = 0;
  uint32_t decode_size = 0;
  AnimationKind kind = AnimationKind::gif;
  std::atomic<uint32_t> wake{0};  // the worker waits on its address

  // Sets stop and wakes a waiting worker.
  void request_stop();
};

struct ImageAnimation {
  std::vector<uint32_t> delays;  // milliseconds, one a frame
  std::variant<std::vector<std::shared_ptr<ImageFrame>>, std::shared_ptr<FrameStream>> frames;
  uint32_t play_count = 0;  // 0: without end
  ~ImageAnimation();
};

struct NotAnimated {};
struct SingleFrame {
  std::shared_ptr<ImageFrame> frame;
  uint32_t width = 0, height = 0;  // the canvas before scaling
};
struct Animated {
  std::shared_ptr<ImageAnimation> animation;
  std::shared_ptr<ImageFrame> first_frame;
  uint32_t width = 0, height = 0;
};
using AnimationOutcome = std::variant<std::string, NotAnimated, SingleFrame, Animated>;

AnimationOutcome decode_animation(std::span<const uint8_t> bytes, AnimationKind kind, uint32_t decode_size,
                                  bool streaming_allowed);

// The process's allowance of running stream workers.
bool reserve_stream(uint64_t cost);
void give_back_stream(uint64_t cost);

// The worker's body (a thread of its own, started after a reservation,
// holding a reference to the stream); ends after 2 s without a request, on
// stop, or on a failure (which marks the stream failed).
void animation_worker(std::shared_ptr<FrameStream> stream);

}  // namespace qel_platform_windows::image
