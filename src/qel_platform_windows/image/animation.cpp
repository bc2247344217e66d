#include "qel_platform_windows/image/animation.h"

#include <cmath>
#include <limits>
#include <optional>
#include <tuple>

#include "os/codec/codec.h"
#include "os/sync/address.h"
#include "qel_core/image/animation.h"
#include "qel_util/log.h"

namespace qel_platform_windows::image {
namespace {

// A canvas scaled to the decode size (straight RGBA).
os::codec::Frame fit(const os::codec::FrameView& canvas, uint32_t decode_size) {
  const auto [tw, th] = fit_decode_size(canvas.width, canvas.height, decode_size);
  return os::codec::downscale_area_average(canvas, tw, th);
}

// A canvas scaled to the decode size and premultiplied.
std::shared_ptr<ImageFrame> finish(const os::codec::FrameView& canvas, uint32_t decode_size) {
  os::codec::Frame fitted = fit(canvas, decode_size);
  return frame_from_rgba(std::move(fitted.pixels), fitted.width, fitted.height);
}

// The frames of the first pass scaled as they come: each from the one
// before, with only the part under the canvas's changed rectangle
// reduced again (the same bytes as reducing the whole canvas). The source
// is fresh: its canvas starts transparent, whose reduction is transparent
// too, so even the first frame reduces only what its step changed.
class ScaledCanvas {
 public:
  explicit ScaledCanvas(uint32_t decode_size) : decode_size_(decode_size) {}

  std::shared_ptr<ImageFrame> next(const os::codec::FrameView& canvas, const os::draw::RectU& changed) {
    if (!started_) {
      const auto [tw, th] = fit_decode_size(canvas.width, canvas.height, decode_size_);
      scaled_.width = tw;
      scaled_.height = th;
      scaled_.stride = tw * 4;
      scaled_.format = canvas.format;
      scaled_.pixels.assign(static_cast<size_t>(scaled_.stride) * th, 0);
      started_ = true;
    }
    os::codec::update_area_average(canvas, scaled_, changed);
    return frame_from_rgba(scaled_.pixels, scaled_.width, scaled_.height);
  }

 private:
  uint32_t decode_size_;
  bool started_ = false;
  os::codec::Frame scaled_;
};

// The longer side at which frames of tw x th, `total` bytes of them all,
// would take at most kMaxAnimationBytes.
uint32_t fitting_size(uint32_t tw, uint32_t th, uint64_t total) {
  const uint32_t longer = std::max(tw, th);
  const double d = std::floor(std::sqrt(static_cast<double>(kMaxAnimationBytes) / static_cast<double>(total)) * longer);
  return std::max<uint32_t>(static_cast<uint32_t>(std::clamp(d, 0.0, 4294967295.0)), 1);
}

uint32_t delay_ms(const os::codec::AnimationFrame& f) {
  const uint64_t ms = uint64_t{f.delay_numerator} * 1000 / std::max<uint32_t>(f.delay_denominator, 1);
  return ms < 20 ? 100 : static_cast<uint32_t>(std::min<uint64_t>(ms, std::numeric_limits<uint32_t>::max()));
}

// The next index the worker works on, by the queue and the wanted index.
uint64_t next_index(const FrameStream& s) {
  if (s.queue.empty() && s.current_index != s.wanted_index) return s.wanted_index;
  const uint64_t last = s.queue.empty() ? s.current_index : s.queue.back().first;
  return (last + 1) % s.frame_count;
}

bool queued(const FrameStream& s, uint64_t index) {
  for (const auto& [i, f] : s.queue) {
    if (i == index) return true;
  }
  return false;
}

}  // namespace

void FrameStream::request_stop() {
  {
    std::lock_guard lock(mutex);
    stop = true;
  }
  wake.fetch_add(1, std::memory_order_release);
  os::sync::wake_by_address_single(wake);
}

ImageAnimation::~ImageAnimation() {
  if (auto* stream = std::get_if<std::shared_ptr<FrameStream>>(&frames); stream && *stream) (*stream)->request_stop();
}

AnimationOutcome decode_animation(std::span<const uint8_t> bytes, AnimationKind kind, uint32_t decode_size,
                                  bool streaming_allowed) {
  auto opened = qel_core::image::animation::open(bytes, static_cast<uint8_t>(kind));
  if (!opened) return opened.error();
  if (!*opened) return NotAnimated{};
  os::Ref<os::codec::AnimationSource>& source = (*opened)->source;
  std::vector<uint32_t> delays;
  std::vector<std::shared_ptr<ImageFrame>> frames;
  uint64_t total = 0;
  bool over = false;
  // Every frame has the canvas's size. Canvases are read in place (never
  // copied), and scaled only for the frames kept.
  const os::draw::SizeU canvas_size = source->canvas_size();
  const uint32_t first_w = canvas_size.width, first_h = canvas_size.height;
  auto [tw, th] = fit_decode_size(first_w, first_h, decode_size);
  uint64_t frame_bytes = uint64_t{tw} * th * 4;
  const uint64_t cost = uint64_t{first_w} * first_h * 12 + uint64_t{tw} * th * 16;
  if (!(streaming_allowed && cost <= kMaxStreamCost) && uint64_t{kMaxAnimationFrames} * frame_bytes > kMaxAnimationBytes) {
    // Frames that cannot all be kept at this size, in an animation that
    // will not be streamed, are decoded at the size where they fit. Their
    // number comes from the container's records (none decoded), so the pass
    // runs once, at that size, rather than here and then again there.
    const uint64_t counted = std::min<uint64_t>(
        os::codec::count_animation_frames(
            bytes, kind == AnimationKind::gif ? os::codec::AnimationKind::gif : os::codec::AnimationKind::webp),
        kMaxAnimationFrames);
    if (counted > 1 && counted * frame_bytes > kMaxAnimationBytes) {
      decode_size = fitting_size(tw, th, counted * frame_bytes);
      std::tie(tw, th) = fit_decode_size(first_w, first_h, decode_size);
      frame_bytes = uint64_t{tw} * th * 4;
      streaming_allowed = false;
    }
  }
  ScaledCanvas scaled(decode_size);
  for (uint32_t step = 0; step < kMaxAnimationFrames; ++step) {
    os::codec::AnimationStep s = source->skip();
    if (s.kind == os::codec::AnimationStep::Kind::end) break;
    if (s.kind == os::codec::AnimationStep::Kind::error) {
      if (delays.empty()) return s.error;
      QEL_DEBUG(kAnimationLogTarget, "image: animation cut short: {}", s.error);
      break;
    }
    delays.push_back(delay_ms(s.frame));
    total += frame_bytes;
    if (!over && total <= kMaxAnimationBytes) {
      frames.push_back(scaled.next(source->canvas(), s.frame.changed));
    } else if (!over) {
      over = true;
      if (frames.empty()) {
        frames.push_back(scaled.next(source->canvas(), s.frame.changed));
      } else {
        frames.resize(1);
      }
    }
  }
  if (delays.empty()) return std::string("no frames");
  const uint32_t play_count = (*opened)->loop_count;
  if (delays.size() == 1) return SingleFrame{frames.front(), first_w, first_h};
  auto animation = std::make_shared<ImageAnimation>();
  animation->delays = delays;
  animation->play_count = play_count;
  std::shared_ptr<ImageFrame> first = frames.front();
  if (!over) {
    animation->frames = std::move(frames);
    return Animated{std::move(animation), std::move(first), first_w, first_h};
  }
  if (streaming_allowed && cost <= kMaxStreamCost) {
    auto stream = std::make_shared<FrameStream>();
    stream->cost = cost;
    stream->source = std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end());
    stream->frame_count = delays.size();
    stream->decode_size = decode_size;
    stream->kind = kind;
    stream->current_frame = first;
    animation->frames = std::move(stream);
    return Animated{std::move(animation), std::move(first), first_w, first_h};
  }
  const uint32_t smaller = fitting_size(tw, th, total);
  QEL_DEBUG(kAnimationLogTarget, "image: animation over {} bytes: decoding at {}", kMaxAnimationBytes, smaller);
  return decode_animation(bytes, kind, smaller, false);
}

bool reserve_stream(uint64_t cost) { return qel_core::image::image_stream_workers().reserve(cost); }

void give_back_stream(uint64_t cost) { qel_core::image::image_stream_workers().release(cost); }

void animation_worker(std::shared_ptr<FrameStream> stream) {
  FrameStream& s = *stream;
  os::Ref<os::codec::AnimationSource> source;
  uint64_t position = 0;  // the index of the next frame the source gives
  std::unique_lock lock(s.mutex);
  for (;;) {
    if (s.stop) break;
    const bool jump = s.queue.empty() && s.current_index != s.wanted_index;
    const uint64_t next = next_index(s);
    const bool wanted = jump || (s.queue.size() <= 2 && (next + s.frame_count - s.wanted_index) % s.frame_count < 3 &&
                                 !queued(s, next) && next != s.current_index);
    if (!wanted) {
      s.notified = false;
      const uint32_t seen = s.wake.load(std::memory_order_acquire);
      lock.unlock();
      const bool woken = os::sync::wait_on_address(s.wake, seen, kWorkerIdleMs);
      lock.lock();
      if (!woken && !s.notified) break;
      continue;
    }
    lock.unlock();
    // The frame at `next`: from the start again when the source has passed it.
    std::optional<std::string> failure;
    std::shared_ptr<ImageFrame> frame;
    // The frames before `next` are stepped past without their canvases.
    if (!source || position > next) {
      auto opened = qel_core::image::animation::open(*s.source, static_cast<uint8_t>(s.kind));
      if (!opened) {
        failure = opened.error();
      } else if (!*opened) {
        failure = "the animation is a still";
      } else {
        source = std::move((*opened)->source);
        position = 0;
      }
    }
    while (!failure && !frame) {
      os::codec::AnimationStep step = source->skip();
      if (step.kind == os::codec::AnimationStep::Kind::end) {
        failure = "the animation ended early";
      } else if (step.kind == os::codec::AnimationStep::Kind::error) {
        failure = step.error;
      } else if (position++ == next) {
        frame = finish(source->canvas(), s.decode_size);
      }
    }
    lock.lock();
    if (failure) {
      QEL_DEBUG(kAnimationLogTarget, "image: animation stream ended: {}", *failure);
      s.failed = true;
      break;
    }
    if (next_index(s) == next && (next + s.frame_count - s.wanted_index) % s.frame_count < 3) {
      s.queue.emplace_back(next, std::move(frame));
    }
  }
  s.running = false;
  lock.unlock();
  give_back_stream(s.cost);
}

}  // namespace qel_platform_windows::image
