// The hardening prelude's script text. It has no other dependency, so the
// build's bytecode tool (tools/script_bytecode) compiles the same text that
// the tests read.
#pragma once

#include <string_view>

namespace qel_js::inline context::prelude {

// The file name its functions and errors report.
inline constexpr const char* kPreludeFileName = "eval_script";
extern const std::string_view kPreludeSource;

}  // namespace qel_js::context::prelude
