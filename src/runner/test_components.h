// The native components the runner registers for its own scenario tests,
// when QEL_TEST_COMPONENTS is "1" at start: "qel.test.Swatch" fills its
// view with the colour of its "color" prop (CSS colour text; nothing is
// drawn without one) and logs each prop it receives at Info, target
// "runner::test_components": "swatch 12: color = \"#22c55e\"", or
// "swatch 12: color removed". "qel.test.Window" shows itself by a window
// of its own and logs each place the window takes at Info, in its
// parent's client pixels: "window 12: at (30, 40), 60 x 30", or
// "window 12: hidden".
#pragma once

#include <string_view>

namespace runner {

inline constexpr std::string_view kTestComponentsVariable = "QEL_TEST_COMPONENTS";
inline constexpr std::string_view kSwatchName = "qel.test.Swatch";
inline constexpr std::string_view kWindowName = "qel.test.Window";

// Registers them when the variable asks for it.
void register_test_components();

}  // namespace runner
