#include "os/audio/mixer.h"

#include <algorithm>
#include <cmath>

namespace os::audio {

Mixer::Mixer(std::uint32_t output_rate) : output_rate_(output_rate == 0 ? 48'000 : output_rate) {}

void Mixer::play(std::uint32_t voice, std::shared_ptr<const DecodedSound> sound, VoiceSettings settings) {
  if (!sound || sound->frames() == 0) return;
  std::lock_guard lock(mutex_);
  voices_.insert_or_assign(voice, Voice{std::move(sound), settings, 0, false});
}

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

bool Mixer::seek(std::uint32_t voice, double seconds) {
  std::lock_guard lock(mutex_);
  auto found = voices_.find(voice);
  if (found == voices_.end()) return false;
  const DecodedSound& sound = *found->second.sound;
  const double frame = std::isfinite(seconds) ? seconds * sound.sample_rate : 0.0;
  found->second.position = std::clamp(frame, 0.0, static_cast<double>(sound.frames()));
  return true;
}

std::optional<double> Mixer::position(std::uint32_t voice) const {
  std::lock_guard lock(mutex_);
  auto found = voices_.find(voice);
  if (found == voices_.end()) return std::nullopt;
  return found->second.position / found->second.sound->sample_rate;
}

std::size_t Mixer::voice_count() const {
  std::lock_guard lock(mutex_);
  return voices_.size();
}

bool Mixer::mix_voice(Voice& voice, std::span<float> out) const {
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
      voice.position = std::fmod(voice.position, last);
    }
    const auto index = static_cast<std::uint64_t>(voice.position);
    const float fraction = static_cast<float>(voice.position - static_cast<double>(index));
    // The frame after the last is the first again in a loop, silence otherwise.
    const std::uint64_t next = index + 1 < frames ? index + 1 : (voice.settings.looped ? 0 : index);
    const float* a = samples + index * channels;
    const float* b = samples + next * channels;
    const float fade = next == index ? 1.0f - fraction : 1.0f;
    const float l = next == index ? a[0] * fade : a[0] + (b[0] - a[0]) * fraction;
    const float r = next == index ? a[right] * fade : a[right] + (b[right] - a[right]) * fraction;
    out[i] += l * volume;
    out[i + 1] += r * volume;
    voice.position += step;
  }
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
      it = voices_.erase(it);
    } else {
      ++it;
    }
  }
  std::sort(ended.begin(), ended.end());
  return ended;
}

}  // namespace os::audio
