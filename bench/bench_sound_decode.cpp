// The sound decoder's Ogg Vorbis header check on hostile bytes: a megabyte
// of Ogg capture patterns 10 bytes apart, each followed by 0xFF bytes, so
// that every one claims a page of 255 segments of 255 bytes (about 64 KB)
// whose CRC fails. BM_StrayCapturePatternsHeaderCheck is the check alone,
// BM_StrayCapturePatternsDecode the whole decode (the check, then
// libsndfile's refusal).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "os/audio/decode.h"

namespace {

std::vector<std::uint8_t> stray_capture_patterns(std::size_t size) {
  std::vector<std::uint8_t> bytes(size, 0xFF);
  for (std::size_t at = 0; at + 5 <= size; at += 10) std::memcpy(bytes.data() + at, "OggS\0", 5);
  return bytes;
}

void BM_StrayCapturePatternsHeaderCheck(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = stray_capture_patterns(1'000'000);
  for (auto _ : state) benchmark::DoNotOptimize(os::audio::detail::vorbis_headers(bytes));
}
BENCHMARK(BM_StrayCapturePatternsHeaderCheck)->Unit(benchmark::kMillisecond);

void BM_StrayCapturePatternsDecode(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = stray_capture_patterns(1'000'000);
  for (auto _ : state) {
    auto sound = os::audio::decode_sound(bytes, std::chrono::seconds(5));
    if (sound) state.SkipWithError("the bytes decoded");
    benchmark::DoNotOptimize(sound);
  }
}
BENCHMARK(BM_StrayCapturePatternsDecode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
