/*
 * Checks decide_backend alone, as a table over the variable's value and the display, without
 * touching the environment or starting a backend.
 */
#include "os/window/backend_choice.h"

#include <gtest/gtest.h>

namespace os::window {
namespace {

TEST(BackendChoiceTest, TheVariableAndTheDisplayDecide) {
  struct Case {
    const char* value;
    bool display;
    BackendDecision want;
  };
  // Names match by exact case, so "SDL" is unknown; an empty value is unknown too, unlike an unset
  // one.
  const Case cases[] = {
      {nullptr, true, {true, true}},      {nullptr, false, {false, true}},   {"auto", true, {true, true}},
      {"auto", false, {false, true}},     {"headless", true, {false, true}}, {"sdl", false, {true, true}},
      {"SDL", true, {true, false}},       {"", false, {false, false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decide_backend(c.value, c.display), c.want) << (c.value ? c.value : "(unset)") << " " << c.display;
  }
}

}  // namespace
}  // namespace os::window
