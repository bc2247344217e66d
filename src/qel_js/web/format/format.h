// What every Intl formatter hands out: typed parts of a formatted text, and
// their form as the script's `formatToParts` array.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qel_js/web/binding.h"
#include "quickjs.h"

namespace qel_js::web::format {

// One typed piece of a formatted result: `type` is one of the fixed names
// ("integer", "group", "literal", ...), `value` its text. The formatted
// string is the concatenation of the values in order.
struct FormatPart {
  std::string_view type;
  std::string value;
  friend bool operator==(const FormatPart&, const FormatPart&) = default;
};

std::string join_parts(const std::vector<FormatPart>& parts);

// An Array of plain objects {type, value} in order.
JsResult<Held> parts_to_array(JSContext* ctx, const std::vector<FormatPart>& parts);

}  // namespace qel_js::web::format
