// libFuzzer target: the hand-over frame reader on any bytes, fed in pieces
// whose size the first byte chooses. A complete frame must be exactly its
// header's length of at most 1 MiB and encode back to the bytes it came
// from; a refused one must have taken the header only; an unfinished one
// must have taken everything.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "os/instance/frame.h"
#include "testing/fuzz/finding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using os::instance::FrameReader;
  using qel_testing::fuzz::finding;
  constexpr std::string_view kName = "instance_frame_fuzzer";
  if (size == 0) return 0;
  const std::size_t piece = std::size_t{data[0]} + 1;
  const std::span<const std::uint8_t> stream(data + 1, size - 1);
  FrameReader reader;
  std::size_t used = 0;
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    const auto part = stream.subspan(at, std::min(piece, stream.size() - at));
    const std::size_t took = reader.feed(part);
    if (took > part.size()) finding(kName, "took more than it was given");
    used += took;
  }
  switch (reader.state()) {
    case FrameReader::State::complete: {
      if (reader.length() > os::instance::kMaxPayload) finding(kName, "a complete frame over the limit");
      if (reader.payload().size() != reader.length()) finding(kName, "the payload is not the header's length");
      if (used != os::instance::kFrameHeaderSize + reader.length()) finding(kName, "took bytes past the frame");
      const auto again = os::instance::encode_frame(reader.tag(), reader.payload());
      if (!std::ranges::equal(again, stream.first(used))) finding(kName, "the frame encodes to other bytes");
      break;
    }
    case FrameReader::State::too_large:
      if (reader.length() <= os::instance::kMaxPayload) finding(kName, "refused a length within the limit");
      if (used != os::instance::kFrameHeaderSize) finding(kName, "a refused frame took payload bytes");
      break;
    case FrameReader::State::reading:
      if (used != stream.size()) finding(kName, "an unfinished frame left bytes");
      if (reader.wanted() == 0) finding(kName, "an unfinished frame wants nothing");
      break;
  }
  return 0;
}
