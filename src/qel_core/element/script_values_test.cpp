/*
 * Builds values through a JsonHost and compares their JSON text, which pins both the shape of the
 * objects and the spelling of numbers. The expected texts list keys alphabetically, so they say
 * nothing about the order in which properties were set.
 */
#include "qel_core/element/script_values.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "qel_core/element/json_host.h"
#include "qel_util/json.h"

namespace qel_core::element {
namespace {

// Errors come back as text, so a failed build shows its message in the failed comparison.
std::string script_values_json(JsonHost& host, HostResult<HostValue> made) {
  if (!made) return "error: " + made.error();
  auto json = host.to_json(*made);
  return json ? qel_util::json::to_string(*json) : "error: " + json.error();
}

TEST(ScriptValues, RectanglesSizesAndModes) {
  JsonHost host;
  // The negative width has to come through unclamped, and 2.5 must keep its fraction while 1
  // prints without one.
  EXPECT_EQ(script_values_json(host, rect_to_value(host, {1, 2.5f, -3, 4})),
            R"({"origin":{"x":1,"y":2.5},"size":{"height":4,"width":-3}})");
  EXPECT_EQ(script_values_json(host, size_to_value(host, 0.5f, 7)), R"({"height":7,"width":0.5})");
  EXPECT_EQ(script_values_json(host, window_mode_to_value(host, 2)), R"("fullScreen")");
  EXPECT_EQ(script_values_json(host, placement_object(host, {{0, 0, 10, 20}, 2})),
            R"({"bounds":{"origin":{"x":0,"y":0},"size":{"height":20,"width":10}},"mode":"fullScreen"})");
}

TEST(ScriptValues, Displays) {
  JsonHost host;
  DisplayInfo d;
  d.name = "Built-in";
  d.id = 1;
  d.bounds = {0, 0, 1440, 900};
  d.visible_bounds = {0, 25, 1440, 875};
  d.scale_factor = 2.0f;
  d.primary = true;
  // With no refresh rate and no cutouts set, both keys are still present, as null and as an empty
  // array.
  EXPECT_EQ(script_values_json(host, display_object(host, d)),
            R"({"bounds":{"origin":{"x":0,"y":0},"size":{"height":900,"width":1440}},"cutouts":[],)"
            R"("id":"0000000000000001","name":"Built-in","primary":true,"refreshRate":null,"scaleFactor":2,)"
            R"("visibleBounds":{"origin":{"x":0,"y":25},"size":{"height":875,"width":1440}}})");
  d.scale_factor = 1.5f;
  d.refresh_rate = 120;
  d.cutouts = {{600, 0, 240, 32}};
  // The top bit is set and the literal is upper case, which checks the full 64-bit range and the
  // lower-case digits.
  d.id = 0xABCDEF0123456789ull;
  const std::string json = script_values_json(host, display_object(host, d));
  EXPECT_NE(json.find(R"("scaleFactor":1.5)"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("refreshRate":120)"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("id":"abcdef0123456789")"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("cutouts":[{"origin":{"x":600,"y":0},"size":{"height":32,"width":240}}])"),
            std::string::npos)
      << json;
  EXPECT_EQ(script_values_json(host, optional_display_id(host, 1)), R"("0000000000000001")");
  EXPECT_EQ(script_values_json(host, optional_display_id(host, std::nullopt)), "null");
}

}  // namespace
}  // namespace qel_core::element
