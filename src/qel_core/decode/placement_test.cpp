/*
 * Checks the placement readers through tables of JSON texts, pairing accepted texts with the
 * placement they give and refused ones with the exact message, line and column. Most cases go
 * through the whole-text entry point; the last test calls the point reader directly on its own
 * record reader.
 */
#include "qel_core/decode/placement.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace qel_core::placement {
namespace {

// Mixes object and array forms at different levels of one text, with reordered keys, unknown keys
// and surrounding whitespace, because the form is chosen anew for each nested record.
TEST(PlacementRecord, ObjectAndArrayFormsRead) {
  using M = WindowMode;
  struct Case {
    std::string_view text;
    WindowPlacement placement;
  };
  const Bounds b{{10, 20}, {800, 600}};
  const Case cases[] = {
      {R"({"bounds": {"origin": {"x": 10, "y": 20}, "size": {"width": 800, "height": 600}}, "mode": "normal"})",
       {b, M::Normal}},
      {R"({"mode": "maximized", "bounds": [[10, 20], [800, 600]]})", {b, M::Maximized}},
      {R"({"mode": {"fullScreen": null}, "bounds": {"size": [800, 600], "origin": {"y": 20, "x": 10}}})",
       {b, M::FullScreen}},
      {R"([{"origin": [10.5, -2e1], "size": {"height": 600, "width": 800, "depth": [1, {"a": null}]}}, "normal"])",
       {{{10.5f, -20}, {800, 600}}, M::Normal}},
      {" \n{\"extra\": true, \"mode\" : \"normal\", \"bounds\": [[0,0],[1,1]]}\t", {{{0, 0}, {1, 1}}, M::Normal}},
      // Without a mode the window is in the normal mode.
      {R"({"bounds": [[10, 20], [800, 600]]})", {b, M::Normal}},
      // What the main window's saving writes reads back.
      {R"({"mode":"fullScreen","bounds":{"origin":{"x":-0.5,"y":3.0},"size":{"width":1e3,"height":2.5}}})",
       {{{-0.5f, 3}, {1000, 2.5f}}, M::FullScreen}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = read_placement_text(c.text);
    // The assertion must come before the dereference below, as a failed result holds no placement.
    // It also ends the test at the first text that fails to read, while a mere mismatch lets the
    // remaining cases run.
    ASSERT_TRUE(read.has_value()) << read.error().message;
    // Exact float comparison works because the chosen numbers, such as 10.5, -0.5 and 2.5, have
    // exact binary forms, and -2e1 is simply -20.
    EXPECT_EQ(*read, c.placement);
  }
}

// Columns count the characters consumed when the fault is raised. A wrong type is seen before its
// value is read: `{"mode": ` is 9 characters, so 1.5 is reported at column 9. An unknown mode name
// is reported after its closing quote, so "fullscreen" gives column 21.
TEST(PlacementRecord, FaultsNameTheRecordAndThePlace) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"mode": "fullscreen", "bounds": [[0,0],[1,1]]})",
       "unknown variant `fullscreen`, expected one of `normal`, `maximized`, `fullScreen` at line 1 column 21"},
      {R"({"mode": "normal", "bounds": {"origin": {"x": 1, "y": 2}}})", "missing field `size` at line 1 column 57"},
      {R"({"mode": "normal"})", "missing field `bounds` at line 1 column 18"},
      {R"({"mode": "normal", "mode": "normal"})", "duplicate field `mode` at line 1 column 26"},
      {R"({"mode": "normal", "bounds": [[1], [1, 1]]})",
       "invalid length 1, expected struct Point with 2 elements at line 1 column 33"},
      {R"({"mode": "normal", "bounds": [[1, 2], [1, 1], 3]})",
       "invalid length 3, expected struct Bounds with 2 elements at line 1 column 48"},
      {R"([])", "invalid length 0, expected struct WindowPlacement with 2 elements at line 1 column 2"},
      {R"({"mode": "normal", "bounds": [[1, "2"], [1, 1]]})",
       "invalid type: string \"2\", expected f32 at line 1 column 34"},
      {R"({"mode": "normal", "bounds": 5})", "invalid type: integer `5`, expected struct Bounds at line 1 column 29"},
      {R"("normal")", "invalid type: string \"normal\", expected struct WindowPlacement at line 1 column 0"},
      {R"({"mode": 1.5, "bounds": [[0,0],[1,1]]})",
       "invalid type: floating point `1.5`, expected enum WindowMode at line 1 column 9"},
      {R"({"mode": {"normal": 1}, "bounds": [[0,0],[1,1]]})",
       "invalid type: integer `1`, expected unit variant at line 1 column 20"},
      {R"({"mode": "normal", "bounds": [[0,0],[1,1]]} x)", "trailing characters at line 1 column 45"},
      {R"({"mode": "normal", "bounds": [[0,0],[1,1]])", "EOF while parsing an object at line 1 column 42"},
      {"{\"mode\": \"normal\",\n \"bounds\": [[0,0],[1,1],]}", "trailing comma at line 2 column 25"},
      {R"({"mode" "normal"})", "expected `:` at line 1 column 9"},
      {R"({mode: 1})", "key must be a string at line 1 column 2"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    auto read = read_placement_text(text);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message, error);
  }
}

// The key `x` is not a field, so its value is skipped rather than decoded, and the brackets
// balance, leaving depth as the only fault. Only the start of the message is compared, so the
// column is left open.
TEST(PlacementRecord, SkippedValuesStopAtTheNestingLimit) {
  std::string deep = R"({"mode": "normal", "bounds": [[0,0],[1,1]], "x": )";
  deep += std::string(100, '[') + std::string(100, ']') + "}";
  auto read = read_placement_text(deep);
  ASSERT_FALSE(read.has_value());
  EXPECT_TRUE(read.error().message.starts_with("recursion limit exceeded at line 1")) << read.error().message;
}

// Shows that a nested reader reports its own record and position without the enclosing ones: the
// array `[1]` is found too short at its closing bracket, column 3.
TEST(PlacementRecord, OnePointOnItsOwn) {
  qel_util::record::RecordReader reader("[1]");
  auto point = read_point(reader);
  ASSERT_FALSE(point.has_value());
  EXPECT_EQ(point.error().message, "invalid length 1, expected struct Point with 2 elements at line 1 column 3");
}

}  // namespace
}  // namespace qel_core::placement
