// libFuzzer target: the JSON reader on any bytes, and the round trip of what
// it accepts: the writer's text reads back to the same value, and writing
// that value again gives the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "qel_util/json.h"
#include "testing/fuzz/finding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using qel_testing::fuzz::finding;
  constexpr std::string_view kName = "json_fuzzer";
  auto value = qel_util::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  const std::string written = qel_util::json::to_string(*value);
  auto again = qel_util::json::parse(written);
  if (!again) finding(kName, "the written text does not read: " + written);
  if (!(*again == *value)) finding(kName, "the written text reads as another value: " + written);
  if (qel_util::json::to_string(*again) != written) finding(kName, "writing again differs: " + written);
  return 0;
}
