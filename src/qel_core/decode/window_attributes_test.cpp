/*
 * Feeds JSON text through a `JsonHost` into the window attribute and window position decoders and
 * compares the outcome with tables of expected values and error texts. The first table covers
 * accepted input, the second input that must fail with one exact message, and the last holds both
 * for positions. A row compares the whole result, so a key that also disturbed another field would
 * fail its row. The tables therefore pin down the wording of messages as well as the numbers that
 * keywords decode to.
 */
#include "qel_core/decode/window_attributes.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "qel_core/element/json_host.h"
#include "qel_util/json.h"

namespace qel_core::decode {
namespace {

namespace s = style;

// The parse result is dereferenced unchecked, so a row has to be well-formed JSON even when it
// tests a decoding error. The host ends with this call, and the result is read after that.
DecodeResult<s::WindowAttributes> attributes_of(std::string_view json) {
  element::JsonHost host;
  return window_attributes(Input{host, element::push_node(host, *qel_util::json::parse(json))});
}

TEST(WindowAttributes, EachKeyFillsItsField) {
  struct Case {
    std::string_view json;
    s::WindowAttributes expected;
  };
  // Starts from default attributes and applies only the row's changes, so fields the row leaves
  // out are expected to keep their defaults.
  auto with = [](auto set) {
    s::WindowAttributes a;
    set(a);
    return a;
  };
  // The first two rows expect the same default attributes: an unknown key is ignored, not refused.
  const Case cases[] = {
      {"{}", {}},
      {R"({"unknownKey": 1})", {}},
      {R"({"title": "Hi"})", with([](auto& a) { a.title = "Hi"; })},
      {R"({"minSize": null, "maxSize": {"width": 5, "height": 6}})", with([](auto& a) {
         // Null is accepted for this key and gives an empty optional, whereas `resizable` and
         // `titleBar` refuse null in the failure table below.
         a.min_size = std::optional<s::WindowSize>();
         a.max_size = std::optional(s::WindowSize{5, 6});
       })},
      {R"({"aspectRatio": null})", with([](auto& a) { a.aspect_ratio = std::optional<float>(); })},
      {R"({"aspectRatio": -2})", with([](auto& a) { a.aspect_ratio = std::optional(-2.0f); })},  // no range check
      {R"({"frame": "none"})", with([](auto& a) { a.frame = 0; })},
      {R"({"frame": "default"})", with([](auto& a) { a.frame = 1; })},
      {R"({"sizeToContent": true})", with([](auto& a) { a.size_to_content = s::kSizeToContentBoth; })},
      {R"({"sizeToContent": "height"})", with([](auto& a) { a.size_to_content = s::kSizeToContentHeight; })},
      {R"({"level": "desktopIcon", "workspaces": "all", "pointerEvents": "box-none", "backdrop": "hud"})",
       with([](auto& a) {
         // Keywords become numbers. For `level` and `backdrop` the number is the keyword's place,
         // from 0, in the list their error messages print: "desktopIcon" is fourth and gives 3,
         // "hud" is fifth and gives 4.
         a.level = 3;
         a.workspaces = 1;
         a.pointer_events = 2;
         a.backdrop = 4;
       })},
      {R"({"resizable": false, "movable": true, "minimizable": false, "maximizable": true, "closable": false,
           "focusable": true, "activate": false, "closeOnPress": true, "closeOnEscape": false, "closeOnBlur": true,
           "taskbar": false, "transparent": true, "shadow": false})",
       with([](auto& a) {
         // The JSON alternates false and true, so a flag written to its neighbour's field would
         // show up as a wrong 0 or 1.
         a.resizable = 0, a.movable = 1, a.minimizable = 0, a.maximizable = 1, a.closable = 0, a.focusable = 1;
         a.activate = 0, a.close_on_press = 1, a.close_on_escape = 0, a.close_on_blur = 1, a.taskbar = 0;
         a.transparent = 1, a.shadow = 0;
       })},
      {R"({"titleBar": {}})", with([](auto& a) { a.title_bar = s::TitleBar{}; })},
      {R"({"titleBar": {"style": "hidden", "height": null, "controlsOffset": {"x": 1, "y": 2}}})", with([](auto& a) {
         // The null height is accepted too and becomes the leading `std::nullopt`, although the
         // JSON names the style first.
         a.title_bar = s::TitleBar{std::nullopt, s::kTitleBarHidden, std::pair{1.0f, 2.0f}};
       })},
      {R"({"progress": {}})", with([](auto& a) { a.progress = std::optional(s::TaskbarProgress{}); })},
      {R"({"progress": null})", with([](auto& a) { a.progress = std::optional<s::TaskbarProgress>(); })},
      {R"({"progress": {"value": 0.5, "state": "paused"}})", with([](auto& a) {
         a.progress = std::optional(s::TaskbarProgress{s::ProgressState::Paused, 0.5f});
       })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto decoded = attributes_of(c.json);
    // Has to be an ASSERT, because the next line dereferences the result. A failure here ends the
    // test, so later rows are not tried.
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(*decoded, c.expected);
  }
}

// Messages are compared in full. An error inside a nested object carries a prefix for both levels,
// as in "`titleBar`: `height`: ", a missing member reads as undefined, and the offending value is
// printed as compact JSON, so `[1, 2]` shows as `[1,2]`. Where `frame` is 7 and `title` is 5, the
// one message returned is about `title`.
TEST(WindowAttributes, TheFirstFailingKeyEndsTheDecode) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"resizable": null})", "`resizable`: expected a boolean, got null"},
      {R"({"frame": 7, "title": 5})", "`title`: expected a string, got 5"},
      {R"({"sizeToContent": "Width"})", R"(`sizeToContent`: expected a boolean, "width" or "height", got "Width")"},
      {R"({"titleBar": null})", "`titleBar`: expected an object, got null"},
      {R"({"titleBar": {"height": "40"}})", R"(`titleBar`: `height`: expected a number, got "40")"},
      {R"({"titleBar": {"controlsOffset": [1, 2]}})",
       "`titleBar`: `controlsOffset`: expected an object with x and y, got [1,2]"},
      {R"({"progress": 0.5})", "`progress`: expected an object, got 0.5"},
      {R"({"progress": {"state": "busy"}})",
       R"(`progress`: `state`: expected one of "normal" | "indeterminate" | "paused" | "error", got "busy")"},
      {R"({"backdrop": "mica"})",
       R"(`backdrop`: expected one of "none" | "window" | "sidebar" | "popover" | "hud", got "mica")"},
      {R"({"level": "Floating"})",
       R"(`level`: expected one of "normal" | "floating" | "aboveDock" | "desktopIcon", got "Floating")"},
      {R"({"minSize": {"width": 1}})", "`minSize`: `height`: expected a number, got undefined"},
      {R"({"aspectRatio": "16/9"})", R"(`aspectRatio`: expected a number, got "16/9")"},
      {R"({"shadow": 0})", "`shadow`: expected a boolean, got 0"},
      {"[]", "expected an object of window attributes, got []"},
      {"null", "expected an object of window attributes, got null"},
  };
  for (const auto& [json, error] : cases) {
    SCOPED_TRACE(json);
    auto decoded = attributes_of(json);
    // Reading `error()` from a result that holds a value is undefined behaviour, so the row must
    // stop here if the decode succeeded.
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error(), error);
  }
}

TEST(WindowPosition, NamesOrAPoint) {
  // Values and errors share one table. An unknown word gets a message listing the accepted names,
  // while a number gets the plain point message, and a point without `y` fails on that member.
  const std::pair<std::string_view, DecodeResult<WindowPosition>> cases[] = {
      {R"("center")", WindowPosition{WindowPosition::Kind::Center, {}}},
      {R"("parentCenter")", WindowPosition{WindowPosition::Kind::ParentCenter, {}}},
      {R"({"x": 3, "y": 4})", WindowPosition{WindowPosition::Kind::Point, {3, 4}}},
      {R"("middle")", std::unexpected(std::string(R"(expected a point, "center" or "parentCenter", got "middle")"))},
      {"5", std::unexpected(std::string("expected an object with x and y, got 5"))},
      {R"({"x": 3})", std::unexpected(std::string("`y`: expected a number, got undefined"))},
  };
  for (const auto& [json, expected] : cases) {
    SCOPED_TRACE(json);
    element::JsonHost host;
    // Comparing two results checks first that both succeeded or both failed, so no separate
    // assertion is needed before looking inside.
    EXPECT_EQ(window_position(Input{host, element::push_node(host, *qel_util::json::parse(json))}), expected);
  }
}

}  // namespace
}  // namespace qel_core::decode
