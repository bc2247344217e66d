// What this runtime is, as packages see it: its version, against which a
// package's `minRuntime` is held, and the tag of the script engine whose
// bytecode it runs (a package's bytecode entry is used only when its
// header's `bytecodeVersion` is this text; the engine refuses other
// bytecode too).
#pragma once

#include <string_view>

namespace qel_package::package {

inline constexpr std::string_view kRuntimeVersion = "0.9.0";
inline constexpr std::string_view kBytecodeTag = "quickjs-ng-0.17.0/bc28/le";

}  // namespace qel_package::package
