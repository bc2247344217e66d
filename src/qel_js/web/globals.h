// The web globals: the exposed web classes, `fetch` and `Intl`, lazy until
// the script first reads one of them.
//
// The context set-up defines one accessor per name on the global object
// (configurable, not enumerable), whose getter and setter carry the name's
// position in the web-global list: the exposed rows of the class table in
// table order (positions 0-30), then the global functions (`fetch`, 31),
// then `Intl` (32). The first read of any of them builds the web classes
// (web/classes.h) and turns every name that is still an accessor into a
// data property (writable, configurable, not enumerable) holding its
// value; a name the script deleted or assigned is left as it is. Writing a
// name before any read replaces that one accessor by the written value and
// builds nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "quickjs.h"

namespace qel_js::web::globals {

inline constexpr const char* kUnknownGlobal = "unknown global";
inline constexpr size_t kWebGlobalCount = 33;

// The name at a position of the web-global list, or none past its end.
std::optional<std::string_view> web_global_name(size_t position);

// Defines the lazy accessors on `global`. False with the exception pending.
bool define_lazy_globals(JSContext* ctx, JSValueConst global);

}  // namespace qel_js::web::globals
