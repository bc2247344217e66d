// Collecting the selectable texts of a subtree: lead-ins, reading order and
// boxes in the root's space. Text views carry an empty laid-out text; only
// their boxes and selectable flags count here. The views are shown in a
// window, which gives them their window matrices.
#include "qel_platform_windows/selectable_view/pieces.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/text/lines.h"

namespace qel_platform_windows::selectable_view {
namespace {

using qel_core::records::RectF;

// Each test gets a fresh window whose root view is 400 by 300, and builds its subtree below that
// root.
class Pieces : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    surface = surface_with_window();
    root = surface->root_view;
    root->frame = {0, 0, 400, 300};
  }
  void TearDown() override {
    // Torn down in the reverse of SetUp: the root view's reference, then the surface, then the
    // base fixture.
    root.reset();
    surface.reset();
    UiFixture::TearDown();
  }

  view::ViewRef text(view::View& parent, std::uint32_t id, std::string s, view::RectF frame, bool selectable) {
    view::ViewRef v = view::new_view(id, view::ViewKind::Text);
    v->frame = frame;
    auto params = std::make_shared<qel_core::text::TextParams>();
    params->styled.text = std::move(s);
    params->selectable = selectable;
    // The layout has no lines but must not be null, since a text without a layout is passed over.
    // The box starts at the view's own origin, so the frame alone decides where the piece lies.
    v->text = view::TextContent{.params = params, .layout = std::make_shared<text::TextLines>(),
                                .box = {0, 0, frame.width, frame.height}};
    view::insert_child(parent, *v, nullptr);
    return v;
  }
  // Uses the two-step form, which starts from new lists rather than from the thread's spare ones.
  SelectionPieces collect() {
    SelectionPieces p = pieces_for(*root);
    collect_pieces(p, *root);
    return p;
  }
  // Node ids stand for the pieces, so a test can state the expected order as plain numbers.
  static std::vector<std::uint32_t> nodes(const SelectionPieces& p) {
    std::vector<std::uint32_t> out;
    for (const view::ViewRef& v : p.views) out.push_back(v->node_id);
    return out;
  }

  surface::SurfaceRef surface;
  view::ViewRef root;
};

TEST_F(Pieces, AShortPlainSeparatorOnTheLineLeadsInTheNextPiece) {
  struct Case {
    const char* what;
    std::string separator;
    view::RectF at;
    std::optional<std::string> lead_in;
  };
  // The separator normally spans x 112 to 128, between the first text's end at 110 and the
  // second's start at 130. At x 125 it would end at 141, past that start. At y -20 with height 4
  // it ends at -16, which is 26 above the second text's top at 10 and so over the limit of 24. The
  // dot's surrounding spaces are not part of the lead-in.
  const Case cases[] = {
      {"a middle dot between two texts", " \u00B7 ", {112, 10, 16, 20}, "\u00B7"},
      {"a dash of four characters", "----", {112, 10, 16, 20}, "----"},
      {"longer than four characters", "-----", {112, 10, 16, 20}, std::nullopt},
      {"with a line feed", "-\n-", {112, 10, 16, 20}, std::nullopt},
      {"on the next line", "\u00B7", {112, 40, 16, 20}, std::nullopt},
      {"ending right of the text's left edge", "\u00B7", {125, 10, 16, 20}, std::nullopt},
      {"more than 24 DIPs above the text", "\u00B7", {112, -20, 16, 4}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The root is shared by the cases, so the texts of the case before must go first.
    view::remove_children(*root);
    text(*root, 2, "first", {10, 10, 100, 20}, true);
    // The separator has to be inserted between the two texts: a label is offered only to the next
    // selectable text met in the walk.
    text(*root, 3, c.separator, c.at, false);
    text(*root, 4, "second", {130, 10, 100, 20}, true);
    const SelectionPieces p = collect();
    // Stops the test unless there are two pieces, as both lead-ins are indexed below. It also
    // shows that the separator never becomes a piece itself.
    ASSERT_EQ(nodes(p), (std::vector<std::uint32_t>{2, 4}));
    EXPECT_EQ(p.lead_ins[0], std::nullopt);
    EXPECT_EQ(p.lead_ins[1], c.lead_in);
  }
}

TEST_F(Pieces, ChildrenComeInReadingOrderAsWholeBlocks) {
  // The lower child comes first among the children; each holds two texts.
  view::ViewRef lower = view::new_view(10, view::ViewKind::Plain);
  lower->frame = {0, 100, 400, 50};
  view::insert_child(*root, *lower, nullptr);
  view::ViewRef upper = view::new_view(20, view::ViewKind::Plain);
  upper->frame = {0, 10, 400, 50};
  view::insert_child(*root, *upper, nullptr);
  // The texts of both children have the same local frames, so only the frames of the children can
  // tell the blocks apart.
  text(*lower, 11, "c", {0, 0, 50, 20}, true);
  text(*lower, 12, "d", {60, 0, 50, 20}, true);
  text(*upper, 21, "a", {0, 0, 50, 20}, true);
  text(*upper, 22, "b", {60, 0, 50, 20}, true);
  const SelectionPieces p = collect();
  // The walk meets 11, 12, 21, 22; sorting the two blocks by their frames moves the upper pair to
  // the front and keeps the order inside each pair.
  EXPECT_EQ(nodes(p), (std::vector<std::uint32_t>{21, 22, 11, 12}));
  ASSERT_EQ(p.boxes.size(), 4u);
  EXPECT_EQ(p.boxes[2], (RectF{0, 100, 50, 20})) << "boxes travel with their pieces";
  // Every list is sorted separately, so a list left short would no longer match the views.
  EXPECT_EQ(p.layouts.size(), 4u);
  EXPECT_EQ(p.matrices.size(), 4u);
}

TEST(BoxInRoot, CornersGiveTheAxisAlignedBoxOrNone) {
  transform::Mat4 turned;  // a quarter turn: (x, y) to (-y, x), then 100 right
  turned.m = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 100, 0, 0, 1};
  // The corners (0, 0), (40, 0), (0, 10) and (40, 10) go to (100, 0), (100, 40), (90, 0) and (90,
  // 40), so width and height change places.
  EXPECT_EQ(box_in_root(turned, transform::Mat4{}, {0, 0, 40, 10}), (RectF{90, 0, 10, 40}));
  const transform::Mat4 root = transform::Mat4::translation(50, 20);
  // Both matrices only shift here, so the box moves by the difference: 60 - 50 = 10 and 30 - 20 =
  // 10.
  EXPECT_EQ(box_in_root(transform::Mat4{}, root, {60, 30, 10, 10}), (RectF{10, 10, 10, 10}));
  transform::Mat4 behind;  // every point's w is -1
  behind.m[15] = -1;
  // One corner that cannot be mapped is enough to give no box at all, rather than a box around the
  // remaining ones.
  EXPECT_EQ(box_in_root(behind, transform::Mat4{}, {0, 0, 10, 10}), std::nullopt);
}

}  // namespace
}  // namespace qel_platform_windows::selectable_view
