// The locale methods of Date, Number and BigInt, which take the place of
// the engine's own: `Date.prototype.toLocaleString`, `toLocaleDateString`,
// `toLocaleTimeString`, and one `toLocaleString` shared by
// `Number.prototype` and `BigInt.prototype`. They run the pipeline of
// Intl.DateTimeFormat and Intl.NumberFormat: resolve the locales, read
// the options, format into parts, join them.
#pragma once

#include "quickjs.h"

namespace qel_js::web::format::locale_methods {

inline constexpr const char* kNotADate = "this is not a Date object.";
inline constexpr const char* kInvalidDate = "Invalid Date";

// Installs the five methods on the prototypes of the global `Date`,
// `Number` and `BigInt`; false with the exception pending on failure.
bool install(JSContext* ctx, JSValueConst global);

}  // namespace qel_js::web::format::locale_methods
