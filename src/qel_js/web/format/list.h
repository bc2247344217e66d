// Intl.ListFormat: joins a list of strings into one phrase of the locale
// with the start, middle, end and pair patterns of its `Lists` record for
// the chosen type (conjunction, disjunction, unit) and style.
//
// A pattern "{0}<separator>{1}" contributes its separator; any other
// pattern is used whole as the separator. The list is read as an
// array-like (its `length`, then "0", "1", ...); every item must be a
// string.
#pragma once

#include <vector>

#include "qel_js/web/format/format.h"
#include "qel_js/web/format/formatter.h"

namespace qel_js::web::format::list {

inline constexpr std::string_view kClassName = "ListFormat";
inline constexpr std::string_view kNotObject = "Argument must be an object";
inline constexpr std::string_view kNotStrings = "List items must be strings";

enum class ListType : uint8_t { Conjunction, Disjunction, Unit };
inline constexpr std::string_view kTypes[] = {"conjunction", "disjunction", "unit"};

class ListFormatRecord final : public FormatterRecord {
 public:
  static constexpr uint32_t kRecordType = web::kListFormatRecord;
  uint32_t record_type() const override { return kRecordType; }

  ListType type = ListType::Conjunction;
  TextStyle style = TextStyle::Long;
};

// The separator a pattern contributes between two items.
std::string_view separator_of(std::string_view pattern);

// The parts of `items` joined with `joint`'s separators.
std::vector<FormatPart> join(const locale::Joint& joint, const std::vector<std::string>& items);

// The class table's members of the ListFormat row.
ClassMembers members();

}  // namespace qel_js::web::format::list
