// Playing an animated image in an image view: which frame is shown, when
// the next one is due, and how often the sequence has run. One one-shot
// thread timer per playing view is armed for the end of the shown frame;
// when it fires and that frame has been drawn, the playback moves on (late
// frames skipped in one step) and repaints the view. A timer that fires
// before its frame was drawn (a hidden window, delays shorter than the
// display's frame) pauses the playback on that frame; the next draw posts a
// resume, which gives the frame its full delay again.
//
// A playback lives inside the image slot of its view; the timer and resume
// closures hold it weakly, so a new source or the view's end leaves them
// nothing to do. Everything here runs on the UI thread.
#pragma once

#include <cstdint>
#include <memory>

#include "qel_platform_windows/image/animation.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::image {

inline constexpr char kCannotStartTimer[] = "image: cannot start a timer";
// A timer this late (µs) restarts timing from now instead of catching up.
inline constexpr uint64_t kRestartLateness = 1'000'001;

struct Playback : std::enable_shared_from_this<Playback> {
  Playback(std::shared_ptr<ImageAnimation> a, view::View* v) : animation(std::move(a)), view(v) {}
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;
  // Cancels an armed timer.
  ~Playback();

  std::shared_ptr<ImageAnimation> animation;
  view::View* view;  // the owner of the slot that holds this playback
  bool deadline_set = false;
  uint64_t deadline = 0;  // µs on the animation clock
  uint64_t frame = 0;
  uint32_t loops_done = 0;
  bool timer_running = false;
  uintptr_t timer_id = 0;
  uint64_t timer_generation = 0;
  bool frame_drawn = false;
  bool resume_posted = false;

  bool loops_remain() const;
};

// Microseconds since the process's first reading of the installed clock (0
// while it reads earlier).
uint64_t animation_clock_us();

// Moves the playback on by the clock and arms the timer for the end of the
// shown frame; true when the shown frame changed.
bool step_animation(Playback& playback);

// The timer's closure body and the resume's (both a no-op once the
// playback is gone or, for a timer, re-armed since).
void on_animation_timer(const std::weak_ptr<Playback>& playback, uint64_t generation);
void resume_animation(const std::weak_ptr<Playback>& playback);

// The render pass's half: the frame to draw now (for a frame stream, the
// one the stream has ready, after asking it for the shown index and
// starting its worker within the allowance). Marks the frame drawn and,
// when no timer runs and loops remain, posts one resume.
std::shared_ptr<ImageFrame> frame_to_draw(Playback& playback, const std::shared_ptr<ImageFrame>& first);

// Starts a stream's worker thread ("qel-animation"), which holds its own
// reference to the stream; false when the thread cannot be made.
using WorkerStart = bool (*)(const std::shared_ptr<FrameStream>& stream);
bool start_worker_thread(const std::shared_ptr<FrameStream>& stream);

// The stream's drawing side alone: wants `index`, takes what the worker has
// queued, starts the worker through `start` when none runs and the
// allowance has a place (a start that fails gives the place back); answers
// the current frame.
std::shared_ptr<ImageFrame> stream_frame(FrameStream& stream, const std::shared_ptr<FrameStream>& owner,
                                         uint64_t index, WorkerStart start = start_worker_thread);

}  // namespace qel_platform_windows::image
