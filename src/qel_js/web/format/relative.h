// Intl.RelativeTimeFormat: a signed amount of a time unit as a phrase of
// the locale ("in 3 days", "3 days ago"; with `numeric` "auto" the words of
// the locale's `relative` maps, such as "yesterday"), from the style block
// of the `Relative` record; the amount is written by the number engine with
// 0 to 3 fraction digits.
//
// The plural form follows the amount as written: 1.0001 seconds is written
// "1" and takes the form of one ("in 1 second").
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "qel_js/web/format/format.h"
#include "qel_js/web/format/formatter.h"
#include "qel_js/web/format/number.h"

namespace qel_js::web::format::relative {

inline constexpr std::string_view kClassName = "RelativeTimeFormat";
inline constexpr std::string_view kNotFinite = "Value must be finite";
inline constexpr std::string_view kBadUnit = "Invalid unit argument for Intl.RelativeTimeFormat() '{}'";
inline constexpr std::string_view kNumerics[] = {"always", "auto"};
inline constexpr std::string_view kUnitNames[] = {"second", "minute", "hour", "day", "week", "month", "quarter", "year"};

class RelativeTimeFormatRecord final : public FormatterRecord {
 public:
  static constexpr uint32_t kRecordType = web::kRelativeTimeFormatRecord;
  uint32_t record_type() const override { return kRecordType; }

  TextStyle style = TextStyle::Long;
  bool numeric_auto = false;
};

enum class Plural : uint8_t { One, Few, Many, Other };

// The plural category of an amount written as `written` (a rounded
// decimal) for the language of `tag`.
Plural plural_category(std::string_view tag, const number::DecimalValue& written);

// The unit index of a unit text ("day" and "days" alike); none when unknown.
std::optional<size_t> unit_index(std::string_view text);

// The parts of `value` `unit`s for the record's locale and options.
std::vector<FormatPart> phrase(const locale::ResolvedLocale& locale, TextStyle style, bool numeric_auto, double value,
                               size_t unit);

ClassMembers members();

}  // namespace qel_js::web::format::relative
