// Scenario options for a run in a development idiom (QEL_DEV_IDIOM): the
// idiom's value and the click switch's steps; the page draws once and
// waits, and each still 100 ms counts as a frame for the clicks.
#pragma once

#include <string>
#include <string_view>

#include "qel_platform_windows/app/app.h"
#include "runner/testing/scenario.h"

namespace runner::testing_support {

inline ScenarioOptions idiom_options(std::string_view idiom, std::string clicks) {
  ScenarioOptions options;
  options.env[std::string(qel_platform_windows::app::kIdiomVariable)] = std::string(idiom);
  options.env["QEL_STILL_FRAME_MS"] = "100";
  options.env["QEL_CLICK_AFTER_FRAMES"] = std::move(clicks);
  return options;
}

}  // namespace runner::testing_support
