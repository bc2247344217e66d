// Module name resolution: turns the specifier of an `import` into a module
// name relative to the importing module (the referrer). It never fails and
// never touches the file system; whether the name may be loaded is the
// module loader's decision.
#pragma once

#include <string>
#include <string_view>

namespace qel_js::modules::glue {

// The module name for `specifier` imported from `referrer` (both UTF-8).
std::string resolve_relative_name(std::string_view referrer, std::string_view specifier);

}  // namespace qel_js::modules::glue
