// libFuzzer target: gzip inflation, as SVGZ documents and compressed
// responses reach it, under a small and a large output limit and with
// and without keeping a broken stream's good part. Nothing crashes; the
// output never passes its limit, and a stream cut short by the limit says
// so.
#include <cstddef>
#include <cstdint>
#include <span>

#include "os/codec/codec.h"
#include "testing/fuzz/finding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using qel_testing::fuzz::finding;
  const std::span<const std::uint8_t> bytes(data, size);
  for (const std::size_t limit : {std::size_t{64}, std::size_t{1} << 24}) {
    for (const bool partial_ok : {false, true}) {
      bool truncated = false;
      auto inflated = os::codec::inflate_gzip(bytes, limit, partial_ok, &truncated);
      if (!inflated) continue;
      if (inflated->size() > limit) finding("gzip_fuzzer", "more bytes than the limit");
      if (truncated && inflated->size() != limit) finding("gzip_fuzzer", "cut short before the limit");
    }
  }
  return 0;
}
