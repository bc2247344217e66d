/*
 * Advances voices through their source frames and adds them, resampled, to an interleaved stereo
 * block. The map of voices is the shared state, and one mutex is held by every method that touches
 * it, for the whole of a mix as well. A voice is either a decoded sound read in place or a stream
 * whose frames pass through a small window; mix walks the map, and mix_voice hands stream voices
 * to mix_stream. Both keep a fractional position in source frames, so a change of settings takes
 * effect in the next block without a jump.
 */
#include "os/audio/mixer.h"

#include <algorithm>
#include <cmath>

namespace os::audio {

// A rate of zero falls back here because both mixing paths divide by the output rate.
Mixer::Mixer(std::uint32_t output_rate) : output_rate_(output_rate == 0 ? 48'000 : output_rate) {}

// A null or empty sound leaves an earlier voice of that id playing. Refusing empty ones also keeps
// mix_voice from wrapping a position by a length of zero.
void Mixer::play(std::uint32_t voice, std::shared_ptr<const DecodedSound> sound, VoiceSettings settings) {
  if (!sound || sound->frames() == 0) return;
  std::lock_guard lock(mutex_);
  voices_.insert_or_assign(voice, Voice{std::move(sound), settings, 0, false});
}

void Mixer::play_stream(std::uint32_t voice, std::shared_ptr<StreamBuffer> stream, VoiceSettings settings,
                        std::uint64_t start_frame) {
  if (!stream) return;
  std::lock_guard lock(mutex_);
  // Position and window start must name the same frame, since mix_stream finds a sample by their
  // difference.
  Voice made{nullptr, settings, static_cast<double>(start_frame), false, std::move(stream), {}, start_frame};
  voices_.insert_or_assign(voice, std::move(made));
}

// A voice stopped here is not in the list mix returns, which holds just the voices that ran out.
bool Mixer::stop(std::uint32_t voice) {
  std::lock_guard lock(mutex_);
  return voices_.erase(voice) > 0;
}

bool Mixer::set(std::uint32_t voice, VoiceSettings settings) {
  std::lock_guard lock(mutex_);
  auto found = voices_.find(voice);
  if (found == voices_.end()) return false;
  found->second.settings = settings;
  return true;
}

bool Mixer::pause(std::uint32_t voice, bool paused) {
  std::lock_guard lock(mutex_);
  auto found = voices_.find(voice);
  if (found == voices_.end()) return false;
  found->second.paused = paused;
  return true;
}

// Seconds become source frames: 2.5 s at 44100 Hz is frame 110250. A value that is not finite goes
// to the start.
bool Mixer::seek(std::uint32_t voice, double seconds) {
  std::lock_guard lock(mutex_);
  auto found = voices_.find(voice);
  if (found == voices_.end()) return false;
  Voice& v = found->second;
  if (v.stream) {
    const double frame = std::isfinite(seconds) && seconds > 0 ? seconds * v.stream->sample_rate() : 0.0;
    // A length of zero means no upper bound is known, so the target is then not clamped.
    const auto length = static_cast<double>(v.stream->frames());
    const auto start = static_cast<std::uint64_t>(length > 0 ? std::min(frame, length) : frame);
    // These four steps belong together: frames left in the window from the old place would be
    // played as the new one, and a position before the window's start would underflow the index
    // into it.
    v.stream->restart(start);
    v.window.clear();
    v.window_start = start;
    v.position = static_cast<double>(start);
    return true;
  }
  const DecodedSound& sound = *v.sound;
  const double frame = std::isfinite(seconds) ? seconds * sound.sample_rate : 0.0;
  // The end itself is allowed: the next mix then ends the voice, or wraps it to frame 0 when
  // looped.
  v.position = std::clamp(frame, 0.0, static_cast<double>(sound.frames()));
  return true;
}

std::optional<double> Mixer::position(std::uint32_t voice) const {
  std::lock_guard lock(mutex_);
  auto found = voices_.find(voice);
  if (found == voices_.end()) return std::nullopt;
  const Voice& v = found->second;
  if (v.stream) {
    // A looped stream's frames run on past its length.
    const auto length = static_cast<double>(v.stream->frames());
    // With a length of 48000 frames at 48000 Hz, position 120000 reads as 0.5 s.
    return (length > 0 ? std::fmod(v.position, length) : v.position) / v.stream->sample_rate();
  }
  return v.position / v.sound->sample_rate;
}

std::size_t Mixer::voice_count() const {
  std::lock_guard lock(mutex_);
  return voices_.size();
}

// Returns true only once pop has reported the end and the position has passed the last held frame.
// The looped setting is not read here; the voice simply plays what the stream delivers.
bool Mixer::mix_stream(Voice& voice, std::span<float> out) const {
  StreamBuffer& stream = *voice.stream;
  const std::uint32_t channels = stream.channels();
  const std::size_t right = channels > 1 ? 1 : 0;
  const double rate = std::isfinite(voice.settings.rate) && voice.settings.rate > 0 ? voice.settings.rate : 1.0;
  // Source frames per output frame: 44100 Hz into 48000 Hz at rate 1 steps by 0.91875.
  const double step = rate * stream.sample_rate() / output_rate_;
  const float volume = std::isfinite(voice.settings.volume) ? std::clamp(voice.settings.volume, 0.0f, 1.0f) : 0.0f;
  // Starts false in each call, so a voice near its end learns again from pop that the stream is
  // finished.
  bool finished = false;
  // Takes frames from the stream until the window holds `frame` + 1, or
  // the stream has none now; the frames before `frame` are let go then, so
  // the window moves once a chunk and not once a frame.
  auto hold = [&](std::uint64_t frame) {
    if (voice.window_start + voice.window.size() / channels > frame + 1 || finished) return;
    if (frame > voice.window_start) {
      // A fast voice can step past everything held, so the count is capped at the window's size;
      // the loop below then pulls chunks until it catches up.
      const std::uint64_t passed =
          std::min<std::uint64_t>(frame - voice.window_start, voice.window.size() / channels);
      voice.window.erase(voice.window.begin(), voice.window.begin() + static_cast<std::ptrdiff_t>(passed * channels));
      voice.window_start += passed;
    }
    while (voice.window_start + voice.window.size() / channels <= frame + 1 && !finished) {
      const std::size_t had = voice.window.size();
      // Grown by a chunk for pop to fill, then cut back to the frames that came. The pointer is
      // taken after the resize, which may move the storage.
      voice.window.resize(had + static_cast<std::size_t>(kStreamChunkFrames) * channels);
      const std::uint64_t got =
          stream.pop(std::span<float>(voice.window.data() + had, voice.window.size() - had), finished);
      voice.window.resize(had + static_cast<std::size_t>(got) * channels);
      // Leaves a dry stream at once instead of spinning with the mutex held.
      if (got == 0) break;
    }
  };
  for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
    const auto index = static_cast<std::uint64_t>(voice.position);
    hold(index);
    const std::uint64_t held_end = voice.window_start + voice.window.size() / channels;
    // A dry buffer (its decoding fell behind) leaves the rest silent and the
    // place kept; a finished one has ended once its last frame is passed.
    if (index + 1 >= held_end && !finished) return false;
    if (index >= held_end) return true;
    const float fraction = static_cast<float>(voice.position - static_cast<double>(index));
    // Must be computed after hold, which can shift or reallocate the window.
    const float* a = voice.window.data() + (index - voice.window_start) * channels;
    // The frame after the last one fades out, as a decoded sound's does.
    const bool last = index + 1 >= held_end;
    const float* b = last ? a : a + channels;
    const float fade = last ? 1.0f - fraction : 1.0f;
    const float l = last ? a[0] * fade : a[0] + (b[0] - a[0]) * fraction;
    const float r = last ? a[right] * fade : a[right] + (b[right] - a[right]) * fraction;
    out[i] += l * volume;
    out[i + 1] += r * volume;
    voice.position += step;
  }
  return false;
}

// Reads the decoded samples in place. Returns true when a sound that is not looped has been played
// through, which makes mix remove the voice.
bool Mixer::mix_voice(Voice& voice, std::span<float> out) const {
  if (voice.stream) return mix_stream(voice, out);
  const DecodedSound& sound = *voice.sound;
  const std::uint64_t frames = sound.frames();
  const std::uint32_t channels = sound.channels;
  const std::size_t right = channels > 1 ? 1 : 0;
  const double rate = std::isfinite(voice.settings.rate) && voice.settings.rate > 0 ? voice.settings.rate : 1.0;
  const double step = rate * sound.sample_rate / output_rate_;
  const float volume = std::isfinite(voice.settings.volume) ? std::clamp(voice.settings.volume, 0.0f, 1.0f) : 0.0f;
  const auto last = static_cast<double>(frames);
  const float* samples = sound.samples.data();
  for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
    if (voice.position >= last) {
      if (!voice.settings.looped) return true;
      // The remainder keeps the fraction, so the loop has no timing slip: 1000.4 in a 1000-frame
      // sound becomes 0.4. It also copes with a step longer than the sound.
      voice.position = std::fmod(voice.position, last);
    }
    const auto index = static_cast<std::uint64_t>(voice.position);
    const float fraction = static_cast<float>(voice.position - static_cast<double>(index));
    // The frame after the last is the first again in a loop, silence otherwise.
    const std::uint64_t next = index + 1 < frames ? index + 1 : (voice.settings.looped ? 0 : index);
    const float* a = samples + index * channels;
    const float* b = samples + next * channels;
    // The last frame of an unlooped sound is scaled down rather than blended: a sample of 0.8 at
    // fraction 0.25 gives 0.6.
    const float fade = next == index ? 1.0f - fraction : 1.0f;
    const float l = next == index ? a[0] * fade : a[0] + (b[0] - a[0]) * fraction;
    const float r = next == index ? a[right] * fade : a[right] + (b[right] - a[right]) * fraction;
    out[i] += l * volume;
    out[i + 1] += r * volume;
    voice.position += step;
  }
  // Catches a sound that ends exactly with the block, so it is reported now and not one block
  // later.
  if (voice.position >= last && !voice.settings.looped) return true;
  return false;
}

std::vector<std::uint32_t> Mixer::mix(std::span<float> out) {
  std::vector<std::uint32_t> ended;
  std::lock_guard lock(mutex_);
  for (auto it = voices_.begin(); it != voices_.end();) {
    Voice& voice = it->second;
    if (!voice.paused && mix_voice(voice, out)) {
      ended.push_back(it->first);
      // erase gives the next iterator, which keeps the walk valid while voices are removed.
      it = voices_.erase(it);
    } else {
      ++it;
    }
  }
  // The map's order is unspecified, so the ids are sorted for a stable answer.
  std::sort(ended.begin(), ended.end());
  return ended;
}

}  // namespace os::audio
