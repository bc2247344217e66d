// Whether two canvas drawings differ, operation by operation.
#include "qel_core/paint/display_list_equal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace qel_core::paint::equal_test {
namespace {

std::shared_ptr<const std::string> text(std::string s) { return std::make_shared<const std::string>(std::move(s)); }

// Values left out are zero, so {10, 20} fills the first two of six and the rest are 0.
CanvasOp op(OpKind kind, std::array<float, 6> values = {}) {
  CanvasOp o;
  o.kind = kind;
  o.values = values;
  return o;
}
PathElement element(PathVerb verb, std::array<float, 8> values, bool ccw = false) {
  PathElement e;
  e.verb = verb;
  e.values = values;
  e.ccw = ccw;
  return e;
}
CanvasOp path_op(OpKind kind, std::vector<PathElement> elements, std::uint8_t rule = 0) {
  CanvasOp o = op(kind);
  o.rule = rule;
  // Every call allocates its own path, so two operations built from equal arguments never match by
  // identity.
  o.payload = std::make_shared<const CanvasPath>(CanvasPath{std::move(elements)});
  return o;
}

// A drawing that uses every kind of shared payload, each made afresh, as
// a new recording of the same calls makes them.
DisplayList recording() {
  // The cases address operations by position, so the order below matters: 0 Save, 1 Translate, 2
  // and 3 Path, 4 Fill, 5 FillStyle, 6 LineDash, 7 Font, 8 FillText, 9 DrawImage, 10 Stroke, 11
  // Rotate. Additions belong at the end.
  DisplayList d;
  d.ops.push_back(op(OpKind::Save));
  d.ops.push_back(op(OpKind::Translate, {10, 20}));
  d.ops.push_back(path_op(OpKind::Path, {element(PathVerb::MoveTo, {1, 2})}));
  d.ops.push_back(path_op(OpKind::Path, {element(PathVerb::Arc, {50, 50, 10, 0, 3.14f}, true)}));
  // Rule 1 lets the fill rule case change it to 0. A RoundRect reads all eight values but not its
  // direction.
  d.ops.push_back(path_op(OpKind::Fill, {element(PathVerb::RoundRect, {0, 0, 10, 10, 1, 1, 1, 1})}, 1));
  CanvasOp style = op(OpKind::FillStyle);
  style.paint = {PaintKind::Gradient, 0,
                 std::make_shared<const CanvasGradient>(
                     CanvasGradient{LinearShape{0, 0, 100, 0}, {{0.0f, 0xFF0000FFu}, {1.0f, 0x0000FFFFu}}})};
  d.ops.push_back(style);
  CanvasOp dash = op(OpKind::LineDash);
  dash.dash = std::make_shared<const std::vector<float>>(std::vector<float>{4, 2});
  d.ops.push_back(dash);
  CanvasOp font = op(OpKind::Font);
  font.payload = std::make_shared<const CanvasFont>(CanvasFont{16, 700, false, text("serif"), 0});
  d.ops.push_back(font);
  CanvasOp fill_text = op(OpKind::FillText, {5, 6});
  fill_text.payload = std::make_shared<const CanvasText>(CanvasText{text("hello"), std::nullopt});
  d.ops.push_back(fill_text);
  CanvasOp image = op(OpKind::DrawImage, {0, 0, 32, 32});
  image.payload = std::make_shared<const CanvasImageDraw>(CanvasImageDraw{text("asset:/a.png"), std::nullopt});
  d.ops.push_back(image);
  // The payload stays null, which means the current path; one case swaps in an empty path and
  // expects a difference.
  d.ops.push_back(op(OpKind::Stroke));
  // The zero angle is written out because a case replaces it with -0.
  d.ops.push_back(op(OpKind::Rotate, {0}));
  // With no test id on either side, that field has to match as null against null.
  d.nodes.push_back({0, 0, 10, 10, records::AccessibilityRole::None, text("a button"), nullptr, false});
  d.view_paints.push_back({0, FillCurrentColor{}});
  return d;
}

TEST(DisplayListsEqual, ComparesWhatEachOperationCarries) {
  // `change` edits a fresh recording, and `equal` is the answer expected against an unedited one.
  struct Case {
    std::string name;
    std::function<void(DisplayList&)> change;
    bool equal;
  };
  auto at = [](DisplayList& d, std::size_t i) -> CanvasOp& { return d.ops[i]; };
  // Payloads are const, so the path is copied and the copy put in the operation's place. The
  // returned pointer shares that copy, which is how a write made through it after the return
  // reaches the drawing.
  auto path_of = [](DisplayList& d, std::size_t i) {
    auto path = std::make_shared<CanvasPath>(*std::static_pointer_cast<const CanvasPath>(d.ops[i].payload));
    d.ops[i].payload = path;
    return path;
  };
  const std::vector<Case> cases = {
      {"the same calls recorded again", [](DisplayList&) {}, true},
      {"fields the kind leaves unused", [&](DisplayList& d) {
         // Save reads no numbers, Translate reads only its first two, and the rule of a Stroke is
         // not compared, so none of these edits may count.
         at(d, 0).values = {9, 9, 9, 9, 9, 9};
         at(d, 1).values[4] = 7;
         at(d, 10).rule = 1;
       }, true},
      {"an angle of -0 for 0", [&](DisplayList& d) { at(d, 11).values[0] = -0.0f; }, true},
      {"a translation", [&](DisplayList& d) { at(d, 1).values[1] = 21; }, false},
      {"a constant where an animated value stood", [&](DisplayList& d) { at(d, 1).slots.bind(0, 0); }, false},
      {"another animated value", [&](DisplayList& d) { at(d, 1).slots.bind(0, 1); }, false},
      {"a NaN coordinate", [&](DisplayList& d) { at(d, 1).values[0] = std::nanf(""); }, false},
      {"a path point", [&](DisplayList& d) { path_of(d, 2)->elements[0].values[1] = 3; }, false},
      {"an arc's direction", [&](DisplayList& d) { path_of(d, 3)->elements[0].ccw = false; }, false},
      {"a round rect's unread direction", [&](DisplayList& d) { path_of(d, 4)->elements[0].ccw = true; }, true},
      {"a round rect's animated corner", [&](DisplayList& d) { path_of(d, 4)->elements[0].slots.bind(0, 2); }, false},
      {"a fill rule", [&](DisplayList& d) { at(d, 4).rule = 0; }, false},
      {"a gradient stop", [&](DisplayList& d) {
         // The gradient is copied first because the paint holds it as const; only the colour of
         // the second stop changes, from blue to green.
         auto g = std::make_shared<CanvasGradient>(*at(d, 5).paint.gradient);
         g->stops[1].second = 0x00FF00FFu;
         at(d, 5).paint.gradient = g;
       }, false},
      {"a colour for a gradient", [&](DisplayList& d) { at(d, 5).paint = {PaintKind::Color, 0, nullptr}; }, false},
      {"a dash", [&](DisplayList& d) {
         // The first length stays 4, so the second alone has to tell the lists apart.
         at(d, 6).dash = std::make_shared<const std::vector<float>>(std::vector<float>{4, 3});
       }, false},
      {"a font family", [&](DisplayList& d) {
         // Size, weight, slant and variant repeat the recorded font, leaving the family as the
         // only difference.
         at(d, 7).payload = std::make_shared<const CanvasFont>(CanvasFont{16, 700, false, text("sans"), 0});
       }, false},
      {"a text", [&](DisplayList& d) {
         // Only the case of the last letter differs, so texts must compare exactly.
         at(d, 8).payload = std::make_shared<const CanvasText>(CanvasText{text("hellO"), std::nullopt});
       }, false},
      {"a maximum width", [&](DisplayList& d) {
         // The text is equal by contents, so the width, 40 against none, has to decide.
         at(d, 8).payload = std::make_shared<const CanvasText>(CanvasText{text("hello"), 40.0f});
       }, false},
      {"an image source", [&](DisplayList& d) {
         at(d, 9).payload = std::make_shared<const CanvasImageDraw>(CanvasImageDraw{text("asset:/b.png"), std::nullopt});
       }, false},
      {"a stroke of its own path", [&](DisplayList& d) { at(d, 10) = path_op(OpKind::Stroke, {}); }, false},
      {"an accessible name", [&](DisplayList& d) { d.nodes[0].label = text("a link"); }, false},
      {"an operation more", [&](DisplayList& d) { d.ops.push_back(op(OpKind::Restore)); }, false},
      {"a view paint", [&](DisplayList& d) { d.view_paints[0].op = 1; }, false},
      {"a slot's value", [&](DisplayList& d) { d.slots.push_back({kSlotNumber, 0}); }, false},
  };
  const DisplayList held = recording();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Recorded anew for each case, so edits do not pile up and no payload is shared with `held`:
    // equality has to come from contents.
    DisplayList next = recording();
    c.change(next);
    EXPECT_EQ(display_lists_equal(held, next), c.equal);
    // Asked the other way round as well, since the checks for a slot against a constant and for a
    // null payload must hold from either side.
    EXPECT_EQ(display_lists_equal(next, held), c.equal);
  }
}

TEST(DisplayListsEqual, APathListSharedByBothIsEqualWithoutReadingIt) {
  DisplayList a = recording();
  // The copy shares every payload with `a`, so only operation 2, replaced below, can make the two
  // differ.
  DisplayList b = a;
  // A NaN inside a shared path never equals itself by contents, but the
  // same record is the same drawing.
  a.ops[2] = path_op(OpKind::Path, {element(PathVerb::MoveTo, {std::nanf(""), 0})});
  // Copying the operation takes a reference to the same path record, so the identity check answers
  // before the NaN is read.
  b.ops[2] = a.ops[2];
  EXPECT_TRUE(display_lists_equal(a, b));
  // The same numbers in a separate record: identity fails, the contents are compared, and the NaN
  // makes the drawings differ.
  b.ops[2] = path_op(OpKind::Path, {element(PathVerb::MoveTo, {std::nanf(""), 0})});
  EXPECT_FALSE(display_lists_equal(a, b));
}

}  // namespace
}  // namespace qel_core::paint::equal_test
