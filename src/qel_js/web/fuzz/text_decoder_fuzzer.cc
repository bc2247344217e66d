// libFuzzer target: the text decoders on any bytes. The first byte picks the
// encoding, whether the decoder is fatal and whether it keeps the byte
// order mark; the second seeds where the rest is cut. Decoding the pieces
// as one stream gives exactly what one call over all the bytes gives (or
// both refuse the data), the text is valid UTF-8, and a final call, refused
// or not, leaves nothing kept.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "qel_js/web/encoding.h"
#include "qel_util/utf.h"
#include "testing/fuzz/finding.h"

namespace {

using namespace qel_js::web::encoding;

constexpr const char* kDecoderTarget = "text_decoder_fuzzer";

TextDecoderState decoder_for(uint8_t choice) {
  TextDecoderState state;
  state.encoding = static_cast<TextEncoding>(choice & 3);
  state.fatal = (choice & 4) != 0;
  state.ignore_bom = (choice & 8) != 0;
  return state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t choice = data[0];
  uint32_t cuts = data[1] | 1u;
  const std::span<const uint8_t> bytes(data + 2, size - 2);

  TextDecoderState whole_state = decoder_for(choice);
  const std::optional<std::string> whole = decode(whole_state, bytes, false);

  TextDecoderState state = decoder_for(choice);
  std::optional<std::string> pieces = std::string();
  size_t from = 0;
  while (from < bytes.size() && pieces) {
    cuts = cuts * 1103515245u + 12345u;
    const size_t length = 1 + (cuts >> 16) % 7;
    const size_t to = std::min(bytes.size(), from + length);
    auto text = decode(state, bytes.subspan(from, to - from), true);
    if (text) *pieces += *text; else pieces.reset();
    from = to;
  }
  // A refused streaming call ends the run: no final call is made.
  const bool finished = pieces.has_value();
  if (pieces) {
    auto rest = decode(state, {}, false);
    if (rest) *pieces += *rest; else pieces.reset();
  }

  if (whole.has_value() != pieces.has_value()) qel_testing::fuzz::finding(kDecoderTarget, "one call and the pieces disagree on refusing");
  if (whole && *whole != *pieces) qel_testing::fuzz::finding(kDecoderTarget, "the pieces decode to other text than one call");
  if (whole && !qel_util::utf::is_valid_utf8(*whole)) qel_testing::fuzz::finding(kDecoderTarget, "the text is not valid UTF-8");
  if (finished && (!state.pending.empty() || state.bom_seen))
    qel_testing::fuzz::finding(kDecoderTarget, "a final call left state behind");
  return 0;
}
