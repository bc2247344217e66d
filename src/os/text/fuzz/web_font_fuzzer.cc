// libFuzzer target: web font decoding (WOFF 1.0 and WOFF2 to sfnt) on any
// bytes. Nothing crashes; a decoded font is within the size cap and
// decodes again to itself (sfnt data is no web font, so it comes back
// unchanged, unless its version field itself spells a web font's
// signature); bytes that are no web font come back as they were.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "os/text/web_font.h"
#include "testing/fuzz/finding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using qel_testing::fuzz::finding;
  constexpr std::string_view kName = "web_font_fuzzer";
  const std::span<const std::uint8_t> bytes(data, size);
  const auto signed_web = [](std::span<const std::uint8_t> b) {
    if (b.size() < 4) return false;
    const std::string_view tag(reinterpret_cast<const char*>(b.data()), 4);
    return tag == "wOFF" || tag == "wOF2";
  };
  const bool web = signed_web(bytes);
  auto decoded = os::text::decode_web_font(bytes);
  if (!decoded) {
    if (!web) finding(kName, "bytes that are no web font were refused");
    return 0;
  }
  if (!web) {
    if (decoded->size() != size || !std::equal(decoded->begin(), decoded->end(), data)) {
      finding(kName, "bytes that are no web font changed");
    }
    return 0;
  }
  if (decoded->size() > os::text::kMaxDecodedFontBytes) finding(kName, "the decoded font is above the cap");
  if (signed_web(*decoded)) return 0;
  auto again = os::text::decode_web_font(*decoded);
  if (!again || *again != *decoded) finding(kName, "the decoded font does not decode to itself");
  return 0;
}
