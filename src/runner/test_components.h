// The native components the runner registers for its own scenario tests,
// when QEL_TEST_COMPONENTS is "1" at start: "qel.test.Swatch" fills its
// view with the colour of its "color" prop (CSS colour text; nothing is
// drawn without one) and logs each prop it receives at Info, target
// "runner::test_components": "swatch 12: color = \"#22c55e\"", or
// "swatch 12: color removed".
#pragma once

#include <string_view>

namespace runner {

inline constexpr std::string_view kTestComponentsVariable = "QEL_TEST_COMPONENTS";
inline constexpr std::string_view kSwatchName = "qel.test.Swatch";

// Registers them when the variable asks for it.
void register_test_components();

}  // namespace runner
