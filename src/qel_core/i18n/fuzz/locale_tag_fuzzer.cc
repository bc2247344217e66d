// libFuzzer target: system locale names and language tags on any bytes.
// Nothing crashes; a normalised tag is at most 15 bytes, starts with its
// 2- or 3-letter language in lower case, and normalises to itself; the
// conventions read from any text (its "-u-" keywords included) stay within
// their encodings.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "os/env/locale.h"
#include "qel_core/i18n/region_prefs.h"
#include "testing/fuzz/finding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using qel_testing::fuzz::finding;
  constexpr std::string_view kName = "locale_tag_fuzzer";
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const std::optional<std::string> tag = os::env::normalize_locale_tag(text)) {
    if (tag->size() > os::env::kMaxLocaleTagBytes) finding(kName, "a tag longer than 15 bytes");
    std::size_t letters = 0;
    while (letters < tag->size() && (*tag)[letters] >= 'a' && (*tag)[letters] <= 'z') ++letters;
    if (letters < 2 || letters > 3 || (letters < tag->size() && (*tag)[letters] != '-')) {
      finding(kName, "a tag that does not start with its language");
    }
    if (os::env::normalize_locale_tag(*tag) != tag) finding(kName, "a tag that does not normalise to itself");
  }

  const qel_core::i18n::RegionConventions c = qel_core::i18n::tag_conventions(text);
  if (c.temperature_unit > 1 || c.measurement_system > 2 || c.hour_cycle > 3 || c.first_day_of_week < 1 ||
      c.first_day_of_week > 7) {
    finding(kName, "conventions outside their encodings");
  }
  const qel_core::i18n::LocaleKeywords k = qel_core::i18n::extension_keywords(text);
  if (k.region_override != (k.region_length != 0) || (k.region_length != 0 && k.region_length != 2 &&
                                                      k.region_length != 3)) {
    finding(kName, "a region override of a wrong length");
  }
  return 0;
}
