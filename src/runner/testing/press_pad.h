// A small application for the scenarios of a press that turns into a drag:
// a 300 x 100 pad (#e2e8f0) with the press handlers, onMouseMove and
// onMouseUp and no pan handlers, each logging its name and the event's x
// ("pressdown 20", "move 120", "mouseup 220", "pressup 220", "press"); the
// pad turns green (#16a34a) once it heard onPressUp.
#pragma once

#include <string_view>

#include "runner/testing/frames.h"

namespace runner::testing_support {

inline constexpr std::string_view kPressPadScript = R"(
import { mount, signal } from "qel";
import { element, prop, spread } from "qel:rt";
const up = signal(false);
mount(() => {
  const pad = element("view");
  spread(pad, { get style() {
    return { width: 300, height: 100, backgroundColor: up() ? "#16a34a" : "#e2e8f0" };
  } });
  prop(pad, "onPressDown", (e) => console.log(`pressdown ${e.position.x}`));
  prop(pad, "onMouseMove", (e) => console.log(`move ${e.position.x}`));
  prop(pad, "onMouseUp", (e) => console.log(`mouseup ${e.position.x}`));
  prop(pad, "onPressUp", (e) => { console.log(`pressup ${e.position.x}`); up.set(true); });
  prop(pad, "onPress", () => console.log("press"));
  return pad;
});
)";
inline constexpr std::string_view kPressPadTitle = "Pad";
inline constexpr int kPressPadWidth = 300, kPressPadHeight = 100;
inline constexpr Rgb kPressPadFill{0xe2, 0xe8, 0xf0}, kPressPadHeard{0x16, 0xa3, 0x4a};

}  // namespace runner::testing_support
