/*
 * Feeds script expressions to the layout decoders through the fixture's `with` and compares the
 * decoded records inside the callback. The cases lean towards wrong types, missing fields and
 * limits, where a decoder has to fall back instead of failing. Expected records are written in
 * field order, so reordering a record's fields would change what these tests mean.
 */
#include "qel_js/protocol/layout.h"

#include <functional>

#include <gtest/gtest.h>

#include "qel_js/dom/test_support.h"

namespace qel_js::protocol {
namespace {

class LayoutValuesTest : public testing::DomFixture {};

TEST_F(LayoutValuesTest, InsetsPointsAndContentStyle) {
  // A bare number has no sides to read, so the result equals the default record.
  with("5", [](JSContext* ctx, JSValueConst v) { EXPECT_EQ(decode_edge_insets(ctx, v), EdgeInsets{}); });
  with("{top: 1, left: 2.5, right: 'x'}", [](JSContext* ctx, JSValueConst v) {
    EXPECT_EQ(decode_edge_insets(ctx, v), (EdgeInsets{1, 0, 0, 2.5f}));
  });
  with("{padding: 4, paddingHorizontal: 8, paddingLeft: 2, gap: 6, rowGap: 1, alignItems: 'baseline'}",
       [](JSContext* ctx, JSValueConst v) {
         // Left comes from its own key, right from the horizontal padding, top and bottom from the
         // overall 4. Row gap has its own 1, while column gap falls back to gap, 6. The unlisted
         // alignment stays empty.
         ContentStyle expected{4, 8, 4, 2, 1, 6, std::nullopt};
         EXPECT_EQ(decode_content_style(ctx, v), expected);
       });
  with("{alignItems: 'flex-end'}", [](JSContext* ctx, JSValueConst v) {
    EXPECT_EQ(decode_content_style(ctx, v).align_items, std::optional<uint8_t>(4));
  });
  with("{x: 3}", [](JSContext* ctx, JSValueConst v) { EXPECT_EQ(decode_point(ctx, v), (Point{3, 0})); });
}

TEST_F(LayoutValuesTest, ListsAndSplices) {
  with("[0, '100', 200.5]", [](JSContext* ctx, JSValueConst v) {
    EXPECT_EQ(decode_offsets(ctx, v), (std::vector<float>{0, 200.5f}));
  });
  // The -1 saturates to 0 and the missing third element stays 0.
  with("[5, -1]", [](JSContext* ctx, JSValueConst v) { EXPECT_EQ(decode_splice(ctx, v), (Splice{5, 0, 0})); });
  with("{}", [](JSContext* ctx, JSValueConst v) { EXPECT_EQ(decode_splice(ctx, v), Splice{}); });
  with("{viewAreaCoverageThreshold: 0.5}", [](JSContext* ctx, JSValueConst v) {
    EXPECT_EQ(decode_viewability(ctx, v), (Viewability{0.5f, std::nullopt}));
  });
}

TEST_F(LayoutValuesTest, NodesAndAnimatedValues) {
  // The element is kept in a global so that the expressions below can all name it; the expected id
  // 2 is this element's.
  run("globalThis.sv = element('scroll');");
  with("{scrollView: sv}", [](JSContext* ctx, JSValueConst v) {
    EXPECT_EQ(decode_scroll_edge_element(ctx, v), (ScrollEdgeElement{2, 1}));
  });
  with("{scrollView: sv, edge: 'top'}", [](JSContext* ctx, JSValueConst v) {
    EXPECT_EQ(decode_scroll_edge_element(ctx, v), (ScrollEdgeElement{2, 0}));
  });
  // A plain object isn't a node, so the whole record is none even though scrollView is present.
  with("{scrollView: {}}", [](JSContext* ctx, JSValueConst v) { EXPECT_EQ(decode_scroll_edge_element(ctx, v), std::nullopt); });
  with("sv", [](JSContext* ctx, JSValueConst v) { EXPECT_EQ(decode_node_ref(ctx, v), (NodeRef{true, 2})); });
  // A present but non-numeric __av differs from a missing one: this case gives a reference with a
  // false flag, while the number 5 below gives none.
  with("{__av: 'x'}", [](JSContext* ctx, JSValueConst v) { EXPECT_EQ(decode_animated_ref(ctx, v), (AnimatedRef{false, 0})); });
  with("{__av: 12}", [](JSContext* ctx, JSValueConst v) { EXPECT_EQ(decode_animated_ref(ctx, v), (AnimatedRef{true, 12})); });
  with("5", [](JSContext* ctx, JSValueConst v) { EXPECT_EQ(decode_animated_ref(ctx, v), std::nullopt); });
  with("'bottom'", [](JSContext* ctx, JSValueConst v) { EXPECT_EQ(decode_alignment(ctx, v), 1); });
  // The capital letter is enough to miss "own" and reach the fallback.
  with("'Own'", [](JSContext* ctx, JSValueConst v) { EXPECT_EQ(decode_viewport(ctx, v), 2); });
}

TEST_F(LayoutValuesTest, Scrollbars) {
  with("true", [](JSContext* ctx, JSValueConst v) { EXPECT_TRUE(std::holds_alternative<ScrollbarDefault>(decode_scrollbar(ctx, v))); });
  with("false", [](JSContext* ctx, JSValueConst v) { EXPECT_TRUE(std::holds_alternative<ScrollbarHidden>(decode_scrollbar(ctx, v))); });
  with("{}", [](JSContext* ctx, JSValueConst v) {
    auto s = decode_scrollbar(ctx, v);
    // Index 2 is the JSON alternative of the variant, so this relies on the order of its
    // alternatives.
    EXPECT_EQ(qel_util::json::to_string(*std::get<2>(s)), "{}");
  });
  // 70 levels of {a: ...}: everything 64 levels below the top is null.
  with("(() => { let v = 1; for (let i = 0; i < 70; i++) v = {a: v}; return v; })()", [](JSContext* ctx, JSValueConst v) {
    auto s = decode_scrollbar(ctx, v);
    // The pointer borrows from s, which has to outlive the walk.
    const qel_util::JsonValue* node = std::get<2>(s).get();
    int depth = 0;
    // Objects at depths 0 to 63 are converted, so the walk takes 64 steps and stops at the null
    // that replaces the object at depth 64. The innermost 1 is never reached.
    while (node->is_object()) {
      node = &node->as_object()->at("a");
      ++depth;
    }
    EXPECT_EQ(depth, 64);
    EXPECT_TRUE(node->is_null());
  });
}

}  // namespace
}  // namespace qel_js::protocol
