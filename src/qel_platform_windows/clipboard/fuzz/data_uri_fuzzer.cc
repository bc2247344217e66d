// libFuzzer target: the lenient Base64 of the image data URIs that the
// script hands the clipboard. Whatever the bytes, nothing crashes; a text
// is refused exactly when it holds a byte outside the alphabets and the
// skipped spacing; an accepted text gives six bits per symbol, whole bytes
// only; the bytes written again in standard Base64 read back the same; and
// a PNG data URI reads its data part as the text alone does.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_platform_windows/clipboard/data_uri.h"
#include "qel_util/base64.h"
#include "testing/fuzz/finding.h"

namespace {

bool symbol(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '/' || c == '_';
}
bool skipped(unsigned char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '='; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using qel_testing::fuzz::finding;
  namespace cb = qel_platform_windows::clipboard;
  constexpr std::string_view kName = "data_uri_fuzzer";
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t symbols = 0;
  bool refused = false;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (symbol(u)) {
      ++symbols;
    } else if (!skipped(u)) {
      refused = true;
    }
  }
  const std::optional<std::vector<std::uint8_t>> bytes = cb::decode_lenient_base64(text);
  if (bytes.has_value() == refused) finding(kName, refused ? "a refused text decoded" : "a good text was refused");
  if (!bytes) return 0;
  if (bytes->size() != symbols * 6 / 8) finding(kName, "not six bits per symbol in whole bytes");
  if (cb::decode_lenient_base64(qel_util::base64::encode(*bytes)) != bytes) finding(kName, "no round trip");
  const std::optional<std::vector<std::uint8_t>> png = cb::png_of_data_uri("data:image/png;base64," + std::string(text));
  if (png != bytes) finding(kName, "the data URI reads its data part otherwise");
  // Whatever stands before the data part, nothing crashes.
  (void)cb::decode_base64_data_uri(text);
  return 0;
}
