// The thread's one single-view selection: which view owns it, which views
// are redrawn as it moves, and how it and a container's gesture exclude
// each other.
#include "qel_platform_windows/selectable_view/selection_owner.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "qel_core/text/text_system.h"
#include "qel_platform_windows/selectable_view/container_selection.h"
#include "qel_platform_windows/testing/text_lines.h"

namespace qel_platform_windows::selectable_view {
namespace {

using R = std::pair<std::uint32_t, std::uint32_t>;

// The owner slot and the gesture belong to the thread and not to the fixture, so `TearDown`
// empties both. Otherwise a selection left by one test would still be there for the next.
class SelectionOwnerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    end_selection_gesture();
    set_selection_owner(nullptr);
  }

  // The layout has 11 glyphs to match the 11 characters of "hello world". Without a record the
  // view is still a text view, but has nowhere to keep a selection.
  static view::ViewRef text_view(std::uint32_t id, bool with_record = true) {
    view::ViewRef v = view::new_view(id, view::ViewKind::Text);
    auto params = std::make_shared<qel_core::text::TextParams>();
    params->styled.text = "hello world";
    params->selectable = true;
    v->text = view::TextContent{.params = params, .layout = testing::one_line_of_glyphs(11)};
    if (with_record) v->text->selection.emplace();
    return v;
  }
  // Needs a view with a record; an inactive record counts as no selection whatever its range
  // holds.
  static std::optional<R> shown(const view::View& v) {
    if (!v.text->selection->active) return std::nullopt;
    return v.text->selection->range;
  }
  // Sets the selection and answers which of the views were marked dirty.
  std::pair<bool, bool> set(view::View& v, std::optional<R> range) {
    // Dirtiness is seen as a change of the content epoch across the call. Only `a_` and `b_` are
    // watched, whichever view is passed in.
    const std::uint64_t a = a_->content_epoch, b = b_->content_epoch;
    set_selection(v, range);
    return {a_->content_epoch != a, b_->content_epoch != b};
  }

  view::ViewRef a_ = text_view(2), b_ = text_view(4);
};

TEST_F(SelectionOwnerTest, OneViewAtATimeHoldsTheSelection) {
  using Dirty = std::pair<bool, bool>;
  // The first flag is for `a_`, the second for `b_`.
  EXPECT_EQ(set(*a_, R{0, 3}), (Dirty{true, false}));
  EXPECT_EQ(shown(*a_), R(0, 3));
  EXPECT_EQ(selection_owner().get(), a_.get());

  EXPECT_EQ(set(*a_, R{0, 3}), (Dirty{false, false})) << "an unchanged selection redraws nothing";

  EXPECT_EQ(set(*b_, R{1, 2}), (Dirty{true, true})) << "the old owner loses its selection";
  EXPECT_EQ(shown(*a_), std::nullopt);
  EXPECT_EQ(shown(*b_), R(1, 2));
  EXPECT_EQ(selection_owner().get(), b_.get());

  // `a_` lost its range in the step before, so this call changes nothing and must not push `b_`
  // out of the slot.
  EXPECT_EQ(set(*a_, std::nullopt), (Dirty{false, false})) << "clearing a view that holds nothing";
  EXPECT_EQ(selection_owner().get(), b_.get());

  EXPECT_EQ(set(*b_, R{2, 2}), (Dirty{false, true})) << "an empty range clears";
  EXPECT_EQ(shown(*b_), std::nullopt);
  EXPECT_FALSE(selection_owner());

  EXPECT_EQ(set(*a_, R{4, 6}), (Dirty{true, false})) << "a new owner after an empty slot";
  clear_text_selection();
  EXPECT_EQ(shown(*a_), std::nullopt);
  EXPECT_FALSE(selection_owner());
  clear_text_selection();  // with no owner: nothing
}

TEST_F(SelectionOwnerTest, AViewWithoutASelectionRecordKeepsNone) {
  // `a_` selects first, so that the refused call on `plain` has an owner it could wrongly
  // displace.
  set_selection(*a_, R{0, 3});
  view::ViewRef plain = text_view(6, false);
  set_selection(*plain, R{0, 3});
  EXPECT_FALSE(plain->text->selection);
  EXPECT_EQ(selection_owner().get(), a_.get());
  EXPECT_EQ(shown(*a_), R(0, 3)) << "the owner keeps its selection";
}

// A selection made in one view ends the container's gesture and its
// highlights; clearing a view's selection leaves the gesture alone.
TEST_F(SelectionOwnerTest, ASelectionInAViewEndsTheContainersGesture) {
  view::ViewRef piece = text_view(8);
  const auto gesture_highlighting = [&] {
    // The highlight is written straight into the record: going through `set_selection` would make
    // `piece` the owner of a single-view selection.
    piece->text->selection->active = true;
    piece->text->selection->range = R{0, 5};
    SelectionGesture g;
    g.container = view::new_view(10, view::ViewKind::Plain);
    // This list is the gesture's only link to `piece`, whose highlight must go when the gesture
    // ends.
    g.highlighted.push_back(piece);
    put_selection_gesture(std::move(g));
  };
  gesture_highlighting();
  set_selection(*a_, std::nullopt);
  // Taking the gesture is the way to look at it, and it empties the slot, so it goes back for the
  // second half of the test.
  std::optional<SelectionGesture> kept = take_selection_gesture();
  ASSERT_TRUE(kept) << "a view clearing nothing keeps the gesture";
  put_selection_gesture(std::move(*kept));

  set_selection(*a_, R{0, 3});
  EXPECT_FALSE(take_selection_gesture());
  EXPECT_EQ(shown(*piece), std::nullopt) << "the gesture's highlight is gone";
  EXPECT_EQ(shown(*a_), R(0, 3));
}

}  // namespace
}  // namespace qel_platform_windows::selectable_view
