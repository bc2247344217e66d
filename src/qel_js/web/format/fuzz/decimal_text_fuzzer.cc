// libFuzzer target: any text through the exact decimal reader of
// NumberFormat and the time-zone offset names. Nothing crashes; a finite
// decimal is in normal form (no leading or trailing zero digit, zero with
// exponent 0), and an offset lies within a day.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "qel_js/web/format/number_format.h"
#include "qel_js/web/format/zone.h"
#include "testing/fuzz/finding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qel_js::web::format;
  constexpr std::string_view kName = "decimal_text_fuzzer";
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const number::DecimalValue value = number_format::parse_decimal(text);
  if (value.kind == number::DecimalValue::Kind::Finite) {
    if (!value.digits.empty() && (value.digits.front() == '0' || value.digits.back() == '0'))
      qel_testing::fuzz::finding(kName, "digits with a leading or trailing zero");
    if (value.digits.empty() && value.exponent != 0) qel_testing::fuzz::finding(kName, "a zero with an exponent");
    for (char c : value.digits)
      if (c < '0' || c > '9') qel_testing::fuzz::finding(kName, "a digit that is no ASCII digit");
  }
  if (auto choice = zone::parse_offset_name(text)) {
    if (const auto* fixed = std::get_if<zone::FixedOffset>(&*choice); fixed && std::abs(fixed->minutes) >= 24 * 60)
      qel_testing::fuzz::finding(kName, "an offset of a day or more");
  }
  return 0;
}
