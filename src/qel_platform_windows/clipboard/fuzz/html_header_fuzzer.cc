// libFuzzer target: a header field of HTML clipboard data, as any bytes,
// for the key "StartFragment". Whatever the bytes, nothing crashes; a
// number found is written on some line of the key; and the number that a
// line written in front of the data holds is the one read.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qel_platform_windows/clipboard/reading.h"
#include "testing/fuzz/finding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using qel_testing::fuzz::finding;
  namespace clip = qel_platform_windows::clipboard;
  constexpr std::string_view kName = "html_header_fuzzer";
  constexpr std::string_view kKey = "StartFragment";
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::uint64_t> number = clip::html_header_number(text, kKey);
  if (number && text.find(std::string(kKey) + ":") == std::string_view::npos) {
    finding(kName, "a number without a line of its key");
  }
  const std::string first = std::string(kKey) + ": 12345\r\n" + std::string(text);
  if (clip::html_header_number(first, kKey) != 12345u) finding(kName, "a first line's number was not the one read");
  return 0;
}
