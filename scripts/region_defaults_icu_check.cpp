// Compares the built-in region defaults (qel_core/i18n/region_prefs.cpp)
// with ICU's CLDR data, once, for every region the lists name and a few
// that they do not: the hour cycle of the region's likeliest locale, the
// first day of the week and the measurement system. Prints one line per
// difference and a summary; the built-in lists are what the runner uses.
//
//   g++ -std=c++23 -Isrc scripts/region_defaults_icu_check.cpp \
//       src/qel_core/i18n/region_prefs.cpp -licui18n -licuuc -o /tmp/check && /tmp/check
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/ucal.h>
#include <unicode/ulocdata.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "qel_core/i18n/region_prefs.h"

namespace {

const char* kRegions[] = {
    "419", "AE", "AG", "AL", "AR", "AS", "AU", "BB", "BD", "BH", "BM", "BN", "BO", "BS", "BT", "CA", "CL", "CO", "CR",
    "CU",  "CY", "DJ", "DM", "DO", "DZ", "EC", "EG", "EH", "ER", "ET", "FJ", "FM", "GD", "GH", "GM", "GR", "GT", "GU",
    "GY",  "HK", "HN", "IN", "IQ", "JM", "JO", "KH", "KI", "KN", "KP", "KR", "KW", "KY", "LB", "LC", "LR", "LS", "LY",
    "MH",  "MO", "MP", "MR", "MW", "MX", "MY", "NA", "NI", "NZ", "OM", "PA", "PE", "PG", "PH", "PK", "PR", "PS", "PW",
    "PY",  "QA", "SA", "SB", "SD", "SG", "SL", "SO", "SS", "SV", "SY", "SZ", "TC", "TD", "TN", "TO", "TT", "TW", "UM",
    "US",  "UY", "VC", "VE", "VG", "VI", "VU", "WS", "YE", "ZM", "BR", "BW", "BZ", "ID", "IL", "IS", "JP", "KE", "LA",
    "MM",  "MT", "MZ", "NP", "PT", "TH", "ZA", "ZW", "AF", "IR", "MV", "GB", "DE", "FR", "ES", "IT", "RU", "CN", "001"};

const char* kCycles[] = {"h11", "h12", "h23", "h24"};

int icu_hour_cycle(const icu::Locale& locale) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(locale, status));
  if (U_FAILURE(status)) return -1;
  const UDateFormatHourCycle cycle = generator->getDefaultHourCycle(status);
  if (U_FAILURE(status)) return -1;
  return static_cast<int>(cycle);  // UDAT_HOUR_CYCLE_11 .. UDAT_HOUR_CYCLE_24 in the same order
}

int icu_first_day(const char* id) {
  UErrorCode status = U_ZERO_ERROR;
  UCalendar* calendar = ucal_open(nullptr, 0, id, UCAL_GREGORIAN, &status);
  if (U_FAILURE(status)) return -1;
  const int day = ucal_getAttribute(calendar, UCAL_FIRST_DAY_OF_WEEK);  // 1 Sunday .. 7 Saturday
  ucal_close(calendar);
  return day == 1 ? 7 : day - 1;
}

int icu_measurement(const char* id) {
  UErrorCode status = U_ZERO_ERROR;
  const UMeasurementSystem system = ulocdata_getMeasurementSystem(id, &status);
  if (U_FAILURE(status)) return -1;
  return system == UMS_US ? 1 : system == UMS_UK ? 2 : 0;
}

}  // namespace

int main() {
  int differences = 0;
  int checked = 0;
  for (const char* region : kRegions) {
    // The likeliest locale of the region ("und-US" is en-US).
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(std::string("und-") + region, status);
    locale.addLikelySubtags(status);
    const std::string language = locale.getLanguage();
    const std::string id = locale.getName();
    const qel_core::i18n::RegionConventions ours = qel_core::i18n::region_defaults(language, region);
    const int cycle = icu_hour_cycle(locale);
    const int day = icu_first_day(id.c_str());
    const int measure = icu_measurement(id.c_str());
    ++checked;
    auto report = [&](const char* what, int icu, int built_in, const char* icu_text, const char* built_in_text) {
      if (icu == built_in) return;
      ++differences;
      std::printf("%-4s %-12s %-12s ICU %s, built-in %s\n", region, id.c_str(), what, icu_text, built_in_text);
    };
    report("hour cycle", cycle, ours.hour_cycle, cycle >= 0 ? kCycles[cycle] : "?", kCycles[ours.hour_cycle]);
    report("first day", day, ours.first_day_of_week, std::to_string(day).c_str(),
           std::to_string(ours.first_day_of_week).c_str());
    report("measurement", measure, ours.measurement_system, std::to_string(measure).c_str(),
           std::to_string(ours.measurement_system).c_str());
  }
  std::printf("%d regions checked against ICU %s, %d differences\n", checked, U_ICU_VERSION, differences);
  return 0;
}

// Recorded once, with ICU 72.1 (Debian 12). Where ICU differs the built-in lists
// stay: ICU takes the hour cycle from the likeliest locale's time patterns
// (Spanish patterns write 24-hour time), the lists from the regions' time data.
//   419  es_Latn_419  hour cycle   ICU h23, built-in h12
//   AE   ar_Arab_AE   first day    ICU 6, built-in 1
//   AR   es_Latn_AR   hour cycle   ICU h23, built-in h12
//   BO   es_Latn_BO   hour cycle   ICU h23, built-in h12
//   CL   es_Latn_CL   hour cycle   ICU h23, built-in h12
//   CR   es_Latn_CR   hour cycle   ICU h23, built-in h12
//   CU   es_Latn_CU   hour cycle   ICU h23, built-in h12
//   EC   es_Latn_EC   hour cycle   ICU h23, built-in h12
//   GT   es_Latn_GT   hour cycle   ICU h23, built-in h12
//   HN   es_Latn_HN   hour cycle   ICU h23, built-in h12
//   MX   es_Latn_MX   hour cycle   ICU h23, built-in h12
//   NI   es_Latn_NI   hour cycle   ICU h23, built-in h12
//   PE   es_Latn_PE   hour cycle   ICU h23, built-in h12
//   PY   gn_Latn_PY   hour cycle   ICU h23, built-in h12
//   SV   es_Latn_SV   hour cycle   ICU h23, built-in h12
//   UY   es_Latn_UY   hour cycle   ICU h23, built-in h12
//   IS   is_Latn_IS   first day    ICU 1, built-in 7
//   133 regions checked against ICU 72.1, 17 differences
