/*
 * Steps an animation's frames against a microsecond clock and hands the current one to the drawing
 * code. Drawing and timing feed each other: `frame_to_draw` marks the frame drawn and posts a
 * resume when no timer runs, `step_animation` moves the frame and arms the next timer, and the
 * timer marks the view dirty for another draw. A timer that finds its frame undrawn stops the
 * cycle until a draw restarts it. Frames come from a ready list or from a `FrameStream`, which is
 * guarded by its mutex and served by a detached worker thread.
 */
#include "qel_platform_windows/image/playback.h"

#include <algorithm>
#include <limits>
#include <system_error>
#include <thread>

#include "os/clock/source.h"
#include "os/env/env.h"
#include "os/sync/address.h"
#include "qel_platform_windows/run_loop/closure.h"
#include "qel_platform_windows/timer/thread_timer.h"
#include "qel_platform_windows/view/dirty.h"
#include "qel_platform_windows/window/ui_thread.h"
#include "qel_util/log.h"

namespace qel_platform_windows::image {
namespace {

constexpr char kWorkerName[] = "qel-animation";

// A delay of 0 ms counts as 1 ms, so 0 gives 1000 and 40 gives 40000. The result is never 0, which
// keeps the catch-up loop in `step_animation` moving forward.
uint64_t delay_us(const Playback& p, uint64_t frame) {
  return uint64_t{std::max<uint32_t>(p.animation->delays[frame], 1)} * 1000;
}

// A play count of 0 repeats without end; with 2, the second finished pass uses it up.
bool used_up(const Playback& p) {
  const uint32_t count = p.animation->play_count;
  return count != 0 && p.loops_done > count - 1;
}

// One frame on; false (the frame kept) when that ends the last pass.
bool advance(Playback& p) {
  uint64_t next = p.frame + 1;
  if (next >= p.animation->delays.size()) {
    ++p.loops_done;
    if (used_up(p)) return false;
    next = 0;
  }
  p.frame = next;
  return true;
}

void arm(Playback& p, uint64_t now) {
  if (p.timer_running) timer::cancel(std::exchange(p.timer_id, 0));
  p.timer_running = false;
  const uint64_t remaining = p.deadline > now ? p.deadline - now : 0;
  // Rounded up to whole milliseconds: 1500 us left gives 2 ms, and a passed deadline still gives 1
  // ms.
  const uint64_t ms = std::clamp<uint64_t>((remaining + 999) / 1000, 1, std::numeric_limits<uint32_t>::max());
  // A callback of an earlier timer that still arrives carries an old generation and is ignored.
  const uint64_t generation = ++p.timer_generation;
  auto started = timer::start(static_cast<uint32_t>(ms), [weak = p.weak_from_this(), generation] {
    on_animation_timer(weak, generation);
  });
  if (!started) {
    QEL_WARN(kLogTarget, "{}", kCannotStartTimer);
    return;
  }
  p.timer_running = true;
  p.timer_id = *started;
}

}  // namespace

Playback::~Playback() {
  if (timer_running) timer::cancel(timer_id);
}

bool Playback::loops_remain() const {
  return animation->delays.size() >= 2 && (animation->play_count == 0 || loops_done < animation->play_count);
}

uint64_t animation_clock_us() {
  static const os::clock::Instant start = os::clock::source().now();
  const os::clock::Instant now = os::clock::source().now();
  if (now <= start) return 0;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now - start).count());
}

bool step_animation(Playback& p) {
  const uint64_t e = animation_clock_us();
  if (p.animation->delays.size() < 2 || used_up(p)) return false;
  bool changed = false;
  // The first step, and the first after a pause, only gives the shown frame its full delay.
  if (!p.deadline_set) {
    p.deadline = e + delay_us(p, p.frame);
    p.deadline_set = true;
  } else if (e >= p.deadline) {
    changed = true;
    // Counting from the old deadline keeps small delays from adding up; after a long lateness the
    // count restarts from now and no frame is skipped.
    const uint64_t base = e - p.deadline >= kRestartLateness ? e : p.deadline;
    if (!advance(p)) {
      p.deadline_set = false;
      return false;
    }
    // With a deadline of 100000, delays of 40000 and `e` at 190000, if that is not late enough to
    // restart, `next` goes 140000, 180000, 220000: three frames on.
    uint64_t next = base + delay_us(p, p.frame);
    // Frames whose time has passed are skipped.
    while (e >= next) {
      if (!advance(p)) {
        // The frame moved before the last pass ended, so the caller must still draw it.
        p.deadline_set = false;
        return true;
      }
      next += delay_us(p, p.frame);
    }
    p.deadline = next;
  }
  arm(p, e);
  return changed;
}

void on_animation_timer(const std::weak_ptr<Playback>& weak, uint64_t generation) {
  const std::shared_ptr<Playback> p = weak.lock();
  if (!p || p->timer_generation != generation) return;
  p->timer_running = false;
  p->timer_id = 0;
  if (!p->frame_drawn) {
    // The shown frame was never drawn: pause on it until it is.
    p->deadline_set = false;
    return;
  }
  if (step_animation(*p)) {
    p->frame_drawn = false;
    if (p->view) view::mark_dirty(*p->view);
  }
}

void resume_animation(const std::weak_ptr<Playback>& weak) {
  const std::shared_ptr<Playback> p = weak.lock();
  if (!p) return;
  p->resume_posted = false;
  if (!p->timer_running && p->loops_remain()) (void)step_animation(*p);
}

bool start_worker_thread(const std::shared_ptr<FrameStream>& stream) {
  try {
    // The detached thread holds its own reference, so the stream lives as long as the worker needs
    // it.
    std::thread([stream] {
      os::env::name_thread(kWorkerName);
      animation_worker(stream);
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

std::shared_ptr<ImageFrame> stream_frame(FrameStream& s, const std::shared_ptr<FrameStream>& owner, uint64_t index,
                                         WorkerStart start) {
  bool wake = false;
  std::shared_ptr<ImageFrame> current;
  {
    std::lock_guard lock(s.mutex);
    const uint64_t n = std::max<uint64_t>(s.frame_count, 1);
    index %= n;
    s.wanted_index = index;
    s.notified = true;
    while (!s.queue.empty()) {
      auto& [i, frame] = s.queue.front();
      // Distance ahead of the wanted frame, around the loop: of 10 frames with 2 wanted, frame 4
      // is 2 ahead and stays, while frame 1 counts as 9 ahead and is dropped.
      if ((i + n - index) % n >= 3) {
        s.queue.pop_front();
        continue;
      }
      if (i == index) {
        s.current_index = i;
        s.current_frame = std::move(frame);
        s.queue.pop_front();
      }
      break;
    }
    if (!s.running && !s.failed && !s.stop && reserve_stream(s.cost)) {
      s.running = true;
      if (!start(owner)) {
        // No worker: the place goes back, and a later draw may try again.
        s.running = false;
        give_back_stream(s.cost);
      }
    }
    wake = s.running;
    current = s.current_frame;
  }
  if (wake) {
    s.wake.fetch_add(1, std::memory_order_release);
    os::sync::wake_by_address_single(s.wake);
  }
  return current;
}

std::shared_ptr<ImageFrame> frame_to_draw(Playback& p, const std::shared_ptr<ImageFrame>& first) {
  std::shared_ptr<ImageFrame> out;
  if (const auto* list = std::get_if<std::vector<std::shared_ptr<ImageFrame>>>(&p.animation->frames)) {
    if (!list->empty()) out = (*list)[std::min<uint64_t>(p.frame, list->size() - 1)];
  } else if (const auto* stream = std::get_if<std::shared_ptr<FrameStream>>(&p.animation->frames); stream && *stream) {
    out = stream_frame(**stream, *stream, p.frame);
  }
  if (!out) out = first;
  p.frame_drawn = true;
  // One resume is pending at a time; a failed post leaves the flag false, so the next draw tries
  // again.
  if (!p.timer_running && !p.resume_posted && p.loops_remain()) {
    window::init_ui_thread();
    p.resume_posted = run_loop::post_to(window::dispatcher_window(), [weak = p.weak_from_this()] {
                        resume_animation(weak);
                      }).has_value();
  }
  return out;
}

}  // namespace qel_platform_windows::image
