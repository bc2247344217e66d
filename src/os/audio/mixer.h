// The voices that play at once, mixed into one stereo stream of 32-bit
// float frames at the output's rate. A voice plays a decoded sound from a
// position at a volume and a rate (a playback speed factor: 2 plays twice
// as fast and an octave higher), once or in a loop; its samples are
// resampled by linear interpolation. Mono sounds play on both sides; of a
// sound with more than two channels the first two play.
//
// Calls from any thread: the output's thread mixes while the platform's
// thread starts, changes and stops voices.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "os/audio/decode.h"
#include "os/audio/stream.h"

namespace os::audio {

struct VoiceSettings {
  float volume = 1.0f;  // 0 to 1
  float rate = 1.0f;    // greater than 0
  bool looped = false;
};

class Mixer {
 public:
  explicit Mixer(std::uint32_t output_rate);

  std::uint32_t output_rate() const { return output_rate_; }

  // Starts `voice` from the start of `sound` (replacing a voice of that id).
  void play(std::uint32_t voice, std::shared_ptr<const DecodedSound> sound, VoiceSettings settings);
  // Starts `voice` on a stream from `start_frame` (the frame the stream's
  // buffer starts at). Its seeks restart the stream; it ends when the
  // stream is finished and taken whole. A buffer that runs dry (its
  // decoding fell behind) plays silence and keeps the voice's place.
  void play_stream(std::uint32_t voice, std::shared_ptr<StreamBuffer> stream, VoiceSettings settings,
                   std::uint64_t start_frame = 0);
  // Removes the voice; false when there is none.
  bool stop(std::uint32_t voice);
  bool set(std::uint32_t voice, VoiceSettings settings);
  // A paused voice keeps its position and adds nothing to the mix.
  bool pause(std::uint32_t voice, bool paused);
  // Moves to `seconds` from the start, clamped to the sound.
  bool seek(std::uint32_t voice, double seconds);
  // The voice's position in seconds from the start; none when it is gone.
  std::optional<double> position(std::uint32_t voice) const;
  std::size_t voice_count() const;

  // Adds the voices into `out` (stereo frames, interleaved: out.size() / 2
  // frames, which the caller has cleared or filled) and answers the voices
  // that reached their end and were removed, in id order.
  std::vector<std::uint32_t> mix(std::span<float> out);

 private:
  struct Voice {
    std::shared_ptr<const DecodedSound> sound;
    VoiceSettings settings;
    double position = 0;  // in the sound's (or the stream's) frames
    bool paused = false;
    // A stream voice: the frames taken from the stream and not passed yet,
    // from frame `window_start` on.
    std::shared_ptr<StreamBuffer> stream;
    std::vector<float> window;
    std::uint64_t window_start = 0;
  };
  // Mixes one voice; true when it reached its end.
  bool mix_voice(Voice& voice, std::span<float> out) const;
  bool mix_stream(Voice& voice, std::span<float> out) const;

  const std::uint32_t output_rate_;
  mutable std::mutex mutex_;
  std::unordered_map<std::uint32_t, Voice> voices_;
};

}  // namespace os::audio
