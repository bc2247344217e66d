// The export names of the modules the runner gives a script, as a script's
// context sees them: the built-in registry's, the runtime libraries', and
// the runner's component library's (`qel/base`). qelc reads them to refuse
// at compile time an import of a name that a module does not export, which
// the runner would meet only when it links the bundle at start.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runner {

// The names `module` exports (the node-like modules that the runtime makes
// itself as they load included); none when it is no module the runner
// loads (a name of the runner's lists that no library serves, `crypto`).
std::optional<std::vector<std::string>> module_export_names(std::string_view module);

// The first of the runner's modules whose exports hold `name`, in the
// order of their names list (qel_js/modules/module_names.h).
std::optional<std::string> module_exporting(std::string_view name);

}  // namespace runner
