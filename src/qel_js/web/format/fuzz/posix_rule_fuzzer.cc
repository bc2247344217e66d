// libFuzzer target: POSIX TZ rule texts. Nothing crashes; an accepted rule
// has abbreviations of three or more characters, and a zone of that rule
// alone gives its standard or daylight offset at any instant.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "qel_js/web/format/zone_record.h"
#include "testing/fuzz/finding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qel_js::web::format::zone;
  constexpr std::string_view kName = "posix_rule_fuzzer";
  auto rule = parse_rule(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!rule) return 0;
  if (rule->abbreviation.size() < 3 || (rule->daylight && rule->daylight->abbreviation.size() < 3)) {
    qel_testing::fuzz::finding(kName, "an abbreviation shorter than three");
  }
  const ZoneData zone{"fuzz", {{0, "-"}}, {}, rule};
  for (int64_t at : {std::numeric_limits<int64_t>::min(), int64_t{-86'400'000}, int64_t{0}, int64_t{1'700'000'000},
                     int64_t{4'102'444'800}, std::numeric_limits<int64_t>::max()}) {
    const int32_t offset = record_at(zone, at).offset;
    if (offset != rule->offset && !(rule->daylight && offset == rule->daylight->offset)) {
      qel_testing::fuzz::finding(kName, "an offset the rule does not have");
    }
  }
  return 0;
}
