// Where the mix is played. Two outputs pull blocks from a mixer: the
// headless one keeps what it mixed in a buffer that tests read (mixing on
// its own thread at the pace of the wall clock, or block by block when a
// test asks), and the SDL one hands the blocks to SDL's audio device (in CI
// its "disk" driver, which writes them to a file). After each block the
// output tells its listener which voices ended, on the thread that mixed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "os/audio/mixer.h"

namespace os::audio {

inline constexpr std::uint32_t kOutputRate = 48'000;

using EndedListener = std::function<void(std::span<const std::uint32_t> voices)>;

class Output {
 public:
  virtual ~Output() = default;
  Mixer& mixer() { return *mixer_; }

 protected:
  Output(std::shared_ptr<Mixer> mixer, EndedListener ended);
  // Clears `block`, mixes into it and tells the listener.
  void mix_block(std::span<float> block);

 private:
  std::shared_ptr<Mixer> mixer_;
  EndedListener ended_;
};

class HeadlessOutput final : public Output {
 public:
  // The most frames the buffer keeps; older ones are dropped first.
  static constexpr std::size_t kKeptFrames = 48'000 * 60;

  HeadlessOutput(std::shared_ptr<Mixer> mixer, EndedListener ended);
  ~HeadlessOutput() override;

  // Mixes `frames` more stereo frames into the buffer.
  void render(std::size_t frames);
  // Mixes, on a thread of its own, the frames the wall clock says are due,
  // every `block`, until destroyed.
  void start_paced(std::chrono::milliseconds block = std::chrono::milliseconds(10));
  // The stereo frames mixed so far (interleaved), and forgets them.
  std::vector<float> take_written();

 private:
  void pace(std::chrono::milliseconds block);

  std::mutex mutex_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::vector<float> written_;  // guarded by mutex_
  std::thread pacer_;
};

// Opens SDL's default audio device at 48 kHz in stereo floats and starts it;
// the error is SDL's text, or why the library could not be loaded.
std::expected<std::unique_ptr<Output>, std::string> open_sdl_output(std::shared_ptr<Mixer> mixer,
                                                                    EndedListener ended);

}  // namespace os::audio
