// libFuzzer target: decoding sound files from arbitrary bytes, under a
// short and a long duration limit. Nothing crashes; a decoded sound has a
// rate and a channel count within the decoder's bounds, whole frames, and
// never more of them than the limit allows.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "os/audio/decode.h"
#include "testing/fuzz/finding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using qel_testing::fuzz::finding;
  using namespace std::chrono_literals;
  const std::span<const std::uint8_t> bytes(data, size);
  for (const std::chrono::nanoseconds limit : {std::chrono::nanoseconds(10ms), std::chrono::nanoseconds(5s)}) {
    auto sound = os::audio::decode_sound(bytes, limit);
    if (!sound) continue;
    if (sound->channels == 0 || sound->channels > os::audio::kMaxChannels) finding("sound_decode_fuzzer", "channels");
    if (sound->sample_rate == 0 || sound->sample_rate > os::audio::kMaxSampleRate) {
      finding("sound_decode_fuzzer", "sample rate");
    }
    if (sound->samples.size() % sound->channels != 0) finding("sound_decode_fuzzer", "a partial frame");
    if (sound->frames() > os::audio::frames_within(limit, sound->sample_rate)) {
      finding("sound_decode_fuzzer", "more frames than the limit");
    }
  }
  return 0;
}
