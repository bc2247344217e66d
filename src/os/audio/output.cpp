/*
 * Pulls blocks from the mixer, reports ended voices and, for the headless output, keeps the
 * samples for take_written. Blocks come from direct render calls or from the pacing thread, and
 * one mutex guards the buffer and the stop flag.
 */
#include "os/audio/output.h"

#include <algorithm>

namespace os::audio {

Output::Output(std::shared_ptr<Mixer> mixer, EndedListener ended)
    : mixer_(std::move(mixer)), ended_(std::move(ended)) {}

void Output::mix_block(std::span<float> block) {
  std::fill(block.begin(), block.end(), 0.0f);
  const std::vector<std::uint32_t> ended = mixer_->mix(block);
  // Runs after mix has released the mixer's lock, so the listener may call the mixer.
  if (!ended.empty() && ended_) ended_(ended);
}

HeadlessOutput::HeadlessOutput(std::shared_ptr<Mixer> mixer, EndedListener ended)
    : Output(std::move(mixer), std::move(ended)) {}

HeadlessOutput::~HeadlessOutput() {
  {
    // Set under the lock so that the pacer cannot miss the wake-up between its check and its wait.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  if (pacer_.joinable()) pacer_.join();
}

void HeadlessOutput::render(std::size_t frames) {
  std::vector<float> block(frames * 2);
  // Mixed before locking, so take_written waits only for the copy.
  mix_block(block);
  std::lock_guard lock(mutex_);
  written_.insert(written_.end(), block.begin(), block.end());
  if (written_.size() > kKeptFrames * 2) {
    written_.erase(written_.begin(), written_.begin() + static_cast<std::ptrdiff_t>(written_.size() - kKeptFrames * 2));
  }
}

void HeadlessOutput::start_paced(std::chrono::milliseconds block) {
  if (pacer_.joinable()) return;
  pacer_ = std::thread([this, block] { pace(block); });
}

void HeadlessOutput::pace(std::chrono::milliseconds block) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  std::uint64_t mixed = 0;
  std::unique_lock lock(mutex_);
  while (!stop_cv_.wait_for(lock, block, [this] { return stopping_; })) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
    // Counted from the start, so late wake-ups do not add up: 10 ms at 48000 Hz is 480 frames.
    const std::uint64_t due = frames_within(elapsed, mixer().output_rate());
    if (due <= mixed) continue;
    // After a stall (a suspended process) at most a second is caught up.
    mixed = std::max(mixed, due - std::min<std::uint64_t>(due, mixer().output_rate()));
    // render takes this same mutex, which is not recursive.
    lock.unlock();
    render(static_cast<std::size_t>(due - mixed));
    mixed = due;
    lock.lock();
  }
}

std::vector<float> HeadlessOutput::take_written() {
  std::lock_guard lock(mutex_);
  return std::exchange(written_, {});
}

}  // namespace os::audio
