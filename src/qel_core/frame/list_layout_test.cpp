#include "qel_core/frame/list_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qel_core/events/reports/window_reports.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/frame/frame_update.h"
#include "qel_core/frame/layout.h"
#include "qel_core/frame/lists/row_layout.h"
#include "qel_core/messages/element_kinds.h"
#include "qel_core/tree/parent_viewport.h"

namespace qel_core::frame {
namespace {

namespace vu = records;

constexpr records::NodeId kList = 2;
// The rows of 50 a still list of 500 binds: the ten it shows and the two
// that a wheel step of two notches (96 px) brings in below them.
constexpr std::size_t kBoundStill = 12;

struct ListLayoutTest : ::testing::Test, frame::testing::CoreFixture {
  void SetUp() override {
    create(kList, messages::element_kind::kList);
    style(kList, {{"width", style::StyleInput::num(300)}, {"height", style::StyleInput::num(500)}});
    insert(1, kList);
    list().set_count(1000);
    list().set_estimated_size(50);
  }
  commands::ListState& list() { return *core.dispatcher.list_state(kList); }

  // The content sizes of the list in one watch step's batch.
  std::vector<std::pair<float, float>> content_sizes() {
    std::vector<std::pair<float, float>> sizes;
    std::optional<std::vector<vu::ViewUpdate>> out = frame::watch_step(core);
    if (!out) return sizes;
    for (const vu::ViewUpdate& u : *out) {
      if (const auto* s = u.get_if<vu::SetContentSize>(); s && s->node == kList) sizes.emplace_back(s->width, s->height);
    }
    return sizes;
  }
};

TEST_F(ListLayoutTest, TheFrameSizesTheWindowAndSendsTheContentSizeOnce) {
  EXPECT_EQ(content_sizes(), (std::vector<std::pair<float, float>>{{300, 50000}}));
  EXPECT_FLOAT_EQ(list().viewport, 500);
  ASSERT_TRUE(list().pass.window);
  EXPECT_EQ(*list().pass.window, (list::ItemRange{0, 30}));
  EXPECT_EQ(list().pass.bindings.size(), kBoundStill);
  EXPECT_EQ(core.dispatcher.pending_lists(), (std::vector<records::NodeId>{kList}));

  // Nothing changed: the pass returns before doing anything.
  EXPECT_FALSE(layout_list(core, *core.tree().find(kList), list(), false));
  EXPECT_TRUE(layout_list(core, *core.tree().find(kList), list(), true));
  EXPECT_TRUE(content_sizes().empty());

  // More items: a new content size.
  list().set_count(2000);
  EXPECT_EQ(content_sizes(), (std::vector<std::pair<float, float>>{{300, 100000}}));
}

TEST_F(ListLayoutTest, ScrollingMovesTheWindowAndBindsAhead) {
  (void)content_sizes();
  list().set_scroll_offset(40, true);
  (void)content_sizes();
  ASSERT_TRUE(list().pass.window);
  // Moving forward by 40: bindings reach 160 past the visible end (540).
  std::uint32_t last = 0;
  for (const list::RowBinding& b : list().pass.bindings) last = std::max(last, b.item);
  EXPECT_EQ(last, 13u);
}

// An end-aligned list at its end keeps to it when items are appended; one
// scrolled 10 away stays.
TEST_F(ListLayoutTest, EndAlignedListsFollowTheEndOnlyFromIt) {
  struct Case {
    const char* name;
    float offset, after;
  };
  const Case cases[] = {{"at the end", 500, 600}, {"10 away", 490, 490}};
  for (const Case& c : cases) {
    list().set_count(20);  // 1,000 of content in 500
    list().set_end_aligned(true);
    (void)content_sizes();
    list().set_scroll_offset(c.offset, true);
    (void)content_sizes();
    list().set_count(22);
    list().record_measurement(21, 50);
    (void)content_sizes();
    EXPECT_FLOAT_EQ(list().scroll_offset, c.after) << c.name;
    list().set_scroll_offset(0, true);
    list().measured.clear();
    list().rebuild_deltas();
  }
}

// With a threshold and the animate flag, a short follow jumps and a long
// one (a quarter of the viewport or more) starts an animated scroll to the
// end.
TEST_F(ListLayoutTest, AnimatedFollowingScrollsToTheEndWhenTheJumpIsLong) {
  list().set_count(20);
  list().window.end_follow_threshold = 100;
  list().window.end_follow_animated = true;
  (void)content_sizes();
  list().set_scroll_offset(500, true);
  (void)content_sizes();
  list().set_count(22);  // the end moves by 100
  (void)content_sizes();
  EXPECT_FLOAT_EQ(list().scroll_offset, 600);
  EXPECT_TRUE(list().scroll_commands.empty());
  list().set_count(26);  // by 200
  (void)content_sizes();
  EXPECT_FLOAT_EQ(list().scroll_offset, 600);
  ASSERT_EQ(list().scroll_commands.size(), 1u);
  EXPECT_TRUE(list().scroll_commands[0].absolute && list().scroll_commands[0].animated);
  EXPECT_FLOAT_EQ(list().scroll_commands[0].value, 800);
  EXPECT_EQ(list().window.target.kind, list::TargetKind::End);
}

// A scroll to an item that is not animated holds the offset on every pass
// until every item it shows is measured, then lets go.
TEST_F(ListLayoutTest, AScrollToAnItemHoldsUntilItsWindowIsMeasured) {
  (void)content_sizes();
  queue_list_scroll(list(), {list::TargetKind::Item, 0, 40});
  (void)content_sizes();
  EXPECT_FLOAT_EQ(list().scroll_offset, 2000);
  EXPECT_TRUE(list().scrolled);
  list().set_scroll_offset(100, true);
  (void)content_sizes();
  EXPECT_FLOAT_EQ(list().scroll_offset, 2000);
  // The window [2000, 2500] meets items 40 to 50 (item 50 starts at its end).
  for (std::uint32_t item = 40; item < 50; ++item) list().record_measurement(item, 50);
  (void)content_sizes();
  EXPECT_EQ(list().window.target.kind, list::TargetKind::Item);
  list().record_measurement(50, 50);
  (void)content_sizes();
  EXPECT_EQ(list().window.target.kind, list::TargetKind::Plain);
  list().set_scroll_offset(100, true);
  (void)content_sizes();
  EXPECT_FLOAT_EQ(list().scroll_offset, 100);
}

// The script's index scroll reaches the list's pass through the request
// dispatch, in the same watch step: with view position 0.5 the item is
// centred (item 500 of 50 points in a viewport of 500 starts 225 below the
// offset), and the platform is told to scroll the list's view there. An
// index scroll for an element that is no list is dropped.
TEST_F(ListLayoutTest, AnIndexScrollCentresTheItemAndScrollsTheView) {
  (void)content_sizes();
  constexpr records::NodeId kPlain = 9;
  create(kPlain);
  insert(1, kPlain);
  apply({messages::ViewCommand{messages::ViewCommandKind::ScrollToIndex, kList,
                               messages::ScrollIndexCommand{500, 0.5f, std::nullopt, false}}});
  apply({messages::ViewCommand{messages::ViewCommandKind::ScrollToIndex, kPlain, messages::ScrollIndexCommand{3}}});
  const std::vector<std::string> lines = only(step(), "Command");
  EXPECT_EQ(lines, std::vector<std::string>{"Command 14 2 to 0 24775"});
  EXPECT_FLOAT_EQ(list().scroll_offset, 24775);
  EXPECT_EQ(list().window.target.kind, list::TargetKind::Item);
  ASSERT_TRUE(list().pass.window);
  EXPECT_LE(list().pass.window->first, 495u);
  EXPECT_GE(list().pass.window->last, 505u);
  // A view offset moves the item further up; animated, the scroll is.
  apply({messages::ViewCommand{messages::ViewCommandKind::ScrollToIndex, kList,
                               messages::ScrollIndexCommand{10, std::nullopt, 20.0f, true}}});
  EXPECT_EQ(only(step(), "Command"), std::vector<std::string>{"Command 14 2 to 0 480 animated"});
  EXPECT_TRUE(list().window.requests.empty());
}

// A list whose rows the test renders as the script would: each binding
// the pass sends gets a row element of the item's height, shown in its
// slot.
struct ListRowsTest : ListLayoutTest {
  records::NodeId next_id = 100;
  std::function<float(std::uint32_t)> height_of = [](std::uint32_t) { return 60.0f; };
  std::map<std::uint32_t, records::NodeId> row_of_slot;

  // Renders the bindings of the last pass into their slots.
  void render() {
    for (const list::RowBinding& b : list().pass.bindings) render_slot(b.slot, b.item);
  }
  void render_slot(std::uint32_t slot, std::uint32_t item) {
    auto [it, made] = row_of_slot.try_emplace(slot, next_id);
    if (made) {
      next_id += 2;
      create(it->second);
      insert(kList, it->second);
      list().set_slot(list::SlotKind::Cell, slot, it->second);
    }
    style(it->second, {{"height", style::StyleInput::num(height_of(item))}});
    list().slots[slot].content_item = item;
    list().slots[slot].ready_item = item;
    list().dirty = true;
  }
  std::uint32_t row_key(std::uint32_t item) { return key(row_of_slot.at(list().slot_of_item.at(item))); }
  const tree::ElementNode& row(std::uint32_t item) { return core.tree().element(row_key(item)); }
  std::vector<records::EventKind> events() {
    std::vector<records::EventKind> kinds;
    for (const state::ScriptEvent& e : core.script_events) {
      if (const auto* event = std::get_if<records::ElementEvent>(&e.record); event && event->target == kList) {
        kinds.push_back(event->kind);
      }
    }
    core.script_events.clear();
    return kinds;
  }
};

// The rows the script rendered are measured into the list and placed at
// their starts: the content grows by their difference from the estimate.
TEST_F(ListRowsTest, RenderedRowsAreMeasuredAndPlaced) {
  (void)content_sizes();
  render();
  std::vector<std::pair<float, float>> sizes = content_sizes();
  ASSERT_FALSE(sizes.empty());
  EXPECT_FLOAT_EQ(sizes.back().second, 50000 + 10 * static_cast<float>(kBoundStill));
  for (std::uint32_t item : {0u, 1u, 9u}) {
    EXPECT_FLOAT_EQ(list().measured.at(item), 60) << item;
    EXPECT_FLOAT_EQ(row(item).frame[1], 60.0f * item) << item;
    EXPECT_FLOAT_EQ(row(item).frame[0], 0) << item;
    EXPECT_FLOAT_EQ(row(item).frame[2], 300) << item;
  }
}

// The frame update keeps the rows around the focused row: with the focus in
// row 0 and the list scrolled far away, items 0 and 1 keep their slots and
// item 2 gives its slot up; when the focus goes, they go too.
TEST_F(ListRowsTest, FocusInRowZeroKeepsRowsZeroAndOneBound) {
  (void)content_sizes();
  render();
  (void)content_sizes();
  tree::classes::FocusRecord& focus = core.tree().class_context().focus;
  focus.focused_not_root = true;
  focus.key = row_key(0);
  focus.id = row(0).id;
  list().scroll_offset = 20000;
  list().dirty = true;
  (void)content_sizes();
  render();
  (void)content_sizes();
  EXPECT_EQ(list().kept_items, (std::vector<std::uint32_t>{0, 1}));
  EXPECT_TRUE(list().slot_of_item.contains(0));
  EXPECT_TRUE(list().slot_of_item.contains(1));
  EXPECT_FALSE(list().slot_of_item.contains(2));

  focus.focused_not_root = false;
  (void)content_sizes();
  EXPECT_TRUE(list().kept_items.empty());
  EXPECT_FALSE(list().slot_of_item.contains(0));
}

// Rows above the viewport that grow keep the visible rows still: the
// offset moves by the growth in the same pass, and the platform is told
// to scroll by it.
TEST_F(ListRowsTest, RowsAboveTheViewportThatGrowMoveTheOffset) {
  height_of = [](std::uint32_t) { return 50.0f; };
  list().set_scroll_offset(600, true);
  (void)content_sizes();
  render();
  (void)content_sizes();
  ASSERT_TRUE(list().slot_of_item.contains(5));
  ASSERT_FLOAT_EQ(list().scroll_offset, 600);
  height_of = [](std::uint32_t item) { return item == 5 ? 80.0f : 50.0f; };
  render_slot(list().slot_of_item.at(5), 5);
  std::optional<std::vector<vu::ViewUpdate>> out = frame::watch_step(core);
  EXPECT_FLOAT_EQ(list().scroll_offset, 630);
  bool scrolled_by = false;
  for (const vu::ViewUpdate& u : *out) {
    if (const auto* by = u.get_if<vu::ScrollBy>(); by && by->node == kList) scrolled_by = by->dx == 0 && by->dy == 30;
  }
  EXPECT_TRUE(scrolled_by);
  // Without a transition the rows jump: no groups.
  EXPECT_FALSE(std::any_of(out->begin(), out->end(), [](const vu::ViewUpdate& u) { return u.get_if<vu::Transaction>(); }));
  // A row below the viewport's start that grows moves nothing.
  height_of = [](std::uint32_t item) { return item == 5 || item == 14 ? 80.0f : 50.0f; };
  render_slot(list().slot_of_item.at(14), 14);
  (void)content_sizes();
  EXPECT_FLOAT_EQ(list().scroll_offset, 630);
}

// An end-aligned list at its end follows items appended there, but not a
// row it shows that grows: that is the row's own content changing.
TEST_F(ListRowsTest, AnEndAlignedListFollowsAppendedItemsButNotARowGrowingInside) {
  height_of = [](std::uint32_t) { return 50.0f; };
  list().set_count(20);  // 1,000 of content in 500
  list().set_end_aligned(true);
  (void)content_sizes();
  list().set_scroll_offset(500, true);
  (void)content_sizes();
  render();
  (void)content_sizes();
  ASSERT_FLOAT_EQ(list().scroll_offset, 500);
  list().set_count(21);
  (void)content_sizes();
  render();
  (void)content_sizes();
  EXPECT_FLOAT_EQ(list().scroll_offset, 550) << "the appended item is followed";
  ASSERT_TRUE(list().slot_of_item.contains(15));
  height_of = [](std::uint32_t item) { return item == 15 ? 90.0f : 50.0f; };
  render_slot(list().slot_of_item.at(15), 15);
  (void)content_sizes();
  EXPECT_FLOAT_EQ(list().measured.at(15), 90);
  EXPECT_FLOAT_EQ(list().scroll_offset, 550) << "the row that grew is not followed";
}

// Slot content that is always the same.
struct Badge final : state::SlotContent {
  bool same_as(const state::SlotContent& other) const override { return dynamic_cast<const Badge*>(&other); }
};

// A row that hosts slot content moved in this frame update keeps its old
// size for the pass; the next frame update measures it.
TEST_F(ListRowsTest, ASlotHostRowIsMeasuredInTheNextFrameUpdate) {
  height_of = [](std::uint32_t) { return 50.0f; };
  (void)content_sizes();
  render();
  (void)content_sizes();
  ASSERT_FLOAT_EQ(list().measured.at(2), 50);
  // A slot whose provider sits inside item 2's row.
  constexpr records::NodeId kProvider = 9001, kPlaced = 9003;
  create(kProvider);
  insert(row_of_slot.at(list().slot_of_item.at(2)), kProvider);
  create(kPlaced);
  insert(1, kPlaced);
  state::ProvidedSlot slot;
  slot.placed = true;
  slot.placed_id = kPlaced;
  slot.home = 1;
  state::register_slot(core.slot_table, 3, "badge", std::move(slot));
  ASSERT_TRUE(state::add_provider(core.slot_table, 3, "badge", kProvider, {std::make_shared<Badge>(), nullptr}));
  height_of = [](std::uint32_t item) { return item == 2 ? 70.0f : 50.0f; };
  render_slot(list().slot_of_item.at(2), 2);
  frame::frame_update(core);
  EXPECT_FLOAT_EQ(list().measured.at(2), 50) << "left for a later pass";
  EXPECT_TRUE(list().dirty);
  (void)content_sizes();
  EXPECT_FLOAT_EQ(list().measured.at(2), 70);
}

// Under a layout transition, rows above the viewport that grow by 40: the
// old frames shifted by 40 first, then the scroll-by of 40, then the new
// frames that differ under the transition.
TEST_F(ListRowsTest, UnderATransitionGrowthAboveWrapsTheScrollByInTwoGroups) {
  height_of = [](std::uint32_t) { return 50.0f; };
  list().set_scroll_offset(600, true);
  (void)content_sizes();
  render();
  render_slot(list().slot_of_item.at(5), 5);
  (void)content_sizes();
  const records::NodeId on_screen = core.tree().element(row_key(12)).id;
  height_of = [](std::uint32_t item) { return item == 5 ? 90.0f : 50.0f; };
  render_slot(list().slot_of_item.at(5), 5);
  const records::NodeId grown = core.tree().element(row_key(5)).id;
  frame::layout_stage(core);
  frame::root_layout(core);
  frame::lists::layout_list_rows(core);
  vu::LayoutAnimation animation;
  animation.update = vu::LayoutTransition{};
  core.list_motion.transition = vu::Transaction{7, std::make_shared<const vu::LayoutAnimation>(animation)};
  ASSERT_TRUE(layout_list(core, key(kList), list(), true));
  const std::vector<vu::ViewUpdate>& updates = core.view_updates();
  auto at = [&](auto pred) { return std::find_if(updates.begin(), updates.end(), pred) - updates.begin(); };
  const auto first_group = at([](const vu::ViewUpdate& u) { return u.get_if<vu::Transaction>() != nullptr; });
  const auto scroll_by = at([](const vu::ViewUpdate& u) { return u.get_if<vu::ScrollBy>() != nullptr; });
  ASSERT_LT(scroll_by, static_cast<std::ptrdiff_t>(updates.size()));
  EXPECT_FLOAT_EQ(updates[scroll_by].get_if<vu::ScrollBy>()->dy, 40);
  ASSERT_LT(first_group, scroll_by);
  EXPECT_FALSE(updates[first_group].get_if<vu::Transaction>()->animation);
  ASSERT_LT(scroll_by + 1, static_cast<std::ptrdiff_t>(updates.size()));
  const auto* second = updates[scroll_by + 1].get_if<vu::Transaction>();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->id, 7u);
  // The last frame group 1 gives a row is its old frame moved by 40; group
  // 2 has only the frames that differ.
  auto last_frame = [&](records::NodeId id, std::ptrdiff_t from, std::ptrdiff_t to) -> const vu::SetFrame* {
    const vu::SetFrame* found = nullptr;
    for (std::ptrdiff_t i = from; i < to; ++i) {
      if (const auto* f = updates[i].get_if<vu::SetFrame>(); f && f->node == id) found = f;
    }
    return found;
  };
  const auto end = static_cast<std::ptrdiff_t>(updates.size());
  ASSERT_NE(last_frame(on_screen, first_group, scroll_by), nullptr);
  EXPECT_FLOAT_EQ(last_frame(on_screen, first_group, scroll_by)->frame.y, 640);
  EXPECT_EQ(last_frame(on_screen, scroll_by, end), nullptr);
  ASSERT_NE(last_frame(grown, scroll_by, end), nullptr);
  EXPECT_FLOAT_EQ(last_frame(grown, scroll_by, end)->frame.height, 90);
  EXPECT_FLOAT_EQ(last_frame(grown, first_group, scroll_by)->frame.height, 50);
}

// A layout animation waiting in the watch step is the turn's transition:
// a row above the viewport that grows moves the rows in one motion, its
// scroll-by between the two groups, the second carrying the timing.
TEST_F(ListRowsTest, AWaitingLayoutAnimationMovesTheRows) {
  height_of = [](std::uint32_t) { return 50.0f; };
  list().set_scroll_offset(600, true);
  (void)content_sizes();
  render();
  (void)content_sizes();
  height_of = [](std::uint32_t item) { return item == 5 ? 90.0f : 50.0f; };
  render_slot(list().slot_of_item.at(5), 5);
  messages::TransitionSpec timing;
  timing.curve.code = 5;
  timing.duration = 250;
  core.tree().commit_marks().layout_animations.push_back({timing, kList, false});
  const std::vector<std::string> lines = step();
  const auto at = [&](std::string_view prefix) {
    return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); }) -
           lines.begin();
  };
  const auto scroll_by = at("tag 17");
  ASSERT_LT(scroll_by, static_cast<std::ptrdiff_t>(lines.size())) << ::testing::PrintToString(lines);
  ASSERT_LT(at("Transaction"), scroll_by) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[at("Transaction")], "Transaction");
  ASSERT_LT(scroll_by + 1, static_cast<std::ptrdiff_t>(lines.size()));
  EXPECT_EQ(lines[scroll_by + 1], "Transaction ease-in-out 250ms");
  EXPECT_FLOAT_EQ(list().scroll_offset, 640);
  // The next watch step has no transition: the rows jump.
  height_of = [](std::uint32_t item) { return item == 5 ? 60.0f : 50.0f; };
  render_slot(list().slot_of_item.at(5), 5);
  EXPECT_TRUE(only(step(), "Transaction").empty());
}

TEST_F(ListRowsTest, LoadMoreFiresOncePerCountAndViewabilityEndsWithNone) {
  listen(kList, records::to_byte(records::EventKind::ViewableItemsChange));
  list().set_count(20);  // 1,000 of content in a viewport of 500
  list().load_more_threshold = 0.5;
  (void)content_sizes();
  EXPECT_EQ(events(), (std::vector<records::EventKind>{records::EventKind::ViewableItemsChange}));
  // The viewport's end within half a viewport of the content's end.
  list().set_scroll_offset(260, true);
  (void)content_sizes();
  EXPECT_EQ(events(),
            (std::vector<records::EventKind>{records::EventKind::LoadMore, records::EventKind::ViewableItemsChange}));
  list().set_scroll_offset(300, true);
  (void)content_sizes();
  EXPECT_EQ(events(), (std::vector<records::EventKind>{records::EventKind::ViewableItemsChange}));
  // More items: again once the end comes near.
  list().set_count(30);
  list().set_scroll_offset(800, true);
  (void)content_sizes();
  EXPECT_EQ(events(),
            (std::vector<records::EventKind>{records::EventKind::LoadMore, records::EventKind::ViewableItemsChange}));

  // Every item out of the viewing window: -1, -1, once.
  list().set_scroll_offset(5000, false);
  (void)content_sizes();
  ASSERT_EQ(core.script_events.size(), 1u);
  const auto& event = std::get<records::ElementEvent>(core.script_events[0].record);
  const auto& fields = std::get<records::FieldList>(event.payload);
  EXPECT_EQ(*fields.find<double>("first"), -1);
  EXPECT_EQ(*fields.find<double>("last"), -1);
  (void)events();
  list().set_scroll_offset(5100, false);
  (void)content_sizes();
  EXPECT_TRUE(events().empty());
}

// A row that is no longer current: inside the band around the viewport
// it is hidden and moved out of sight; away from it, parked where it is.
TEST_F(ListRowsTest, StaleRowsAreHiddenInTheBandAndParkedAway) {
  (void)content_sizes();
  render();
  (void)content_sizes();
  const std::uint32_t near = row_key(3), far = row_key(9);
  list().slots[list().slot_of_item.at(3)].content_item = 20;  // now showing other content
  list().dirty = true;
  (void)content_sizes();
  EXPECT_FLOAT_EQ(core.tree().element(near).frame[1], -1000000);
  EXPECT_TRUE(core.tree().element(near).list_hidden);
  // Far down the list, row 9's frame (at 540) lies outside the band.
  list().set_scroll_offset(3000, true);
  (void)content_sizes();
  EXPECT_TRUE(core.tree().element(far).list_parked);
  EXPECT_FALSE(core.tree().element(far).list_hidden);
  EXPECT_FLOAT_EQ(core.tree().element(far).frame[1], 540);
}

// Placement along the axis (inverted, end-aligned) and across it (the
// item alignment), for one row 100 wide and 40 high.
TEST_F(ListLayoutTest, RowPlacementFollowsInversionEndAlignmentAndAlignment) {
  create(10);
  style(10, {{"width", style::StyleInput::num(100)}, {"height", style::StyleInput::num(40)}});
  insert(kList, 10);
  (void)content_sizes();
  struct Case {
    const char* name;
    bool inverted, end_aligned;
    std::uint32_t count;
    std::uint8_t alignment;
    float x, y;
  };
  const Case cases[] = {
      {"inverted, content 300", true, false, 6, list::kNoAlignment, 0, 460},
      {"end-aligned, content 300", false, true, 6, list::kNoAlignment, 0, 200},
      {"end-aligned, content 800", false, true, 16, list::kNoAlignment, 0, 0},
      {"centred", false, false, 6, 7, 100, 0},
      {"flex-end", false, false, 6, 4, 200, 0},
      {"end", false, false, 6, 5, 0, 0},
  };
  for (const Case& c : cases) {
    list::ListState state;
    state.count = c.count;
    state.estimated_size = 50;
    state.viewport = 500;
    state.inverted = c.inverted;
    state.end_aligned = c.end_aligned;
    state.alignment_kind = c.alignment;
    std::optional<float> extent = place_list_child(core, {key(kList)}, state, key(10), 0, 0, 0, 300);
    ASSERT_TRUE(extent) << c.name;
    EXPECT_FLOAT_EQ(*extent, 40) << c.name;
    EXPECT_FLOAT_EQ(core.tree().element(key(10)).frame[0], c.x) << c.name;
    EXPECT_FLOAT_EQ(core.tree().element(key(10)).frame[1], c.y) << c.name;
  }
}

// Hiding queues the transform and the paint of a mounted row, parking
// only its paint, and only while it is not hidden; an unchanged flag or
// an unmounted row queues nothing.
TEST_F(ListLayoutTest, HidingAndParkingQueueOnlyWhatChanged) {
  create(10);
  insert(kList, 10);
  create(12);  // never mounted
  (void)content_sizes();
  auto updates = [&](auto change) {
    core.view_updates().clear();
    change();
    std::vector<std::string> lines;
    for (const vu::ViewUpdate& u : core.view_updates()) lines.push_back(describe(u).substr(0, 12));
    return lines;
  };
  using Lines = std::vector<std::string>;
  EXPECT_EQ(updates([&] { set_node_hidden(core, key(10), true); }), (Lines{"SetTransform", "SetPaint 10 "}));
  EXPECT_TRUE(updates([&] { set_node_hidden(core, key(10), true); }).empty());
  EXPECT_TRUE(updates([&] { set_node_parked(core, key(10), true); }).empty());
  EXPECT_TRUE(core.tree().element(key(10)).list_parked);
  EXPECT_TRUE(updates([&] { set_node_parked(core, key(10), false); }).empty());
  EXPECT_EQ(updates([&] { set_node_hidden(core, key(10), false); }), (Lines{"SetTransform", "SetPaint 10 "}));
  EXPECT_EQ(updates([&] { set_node_parked(core, key(10), true); }), (Lines{"SetPaint 10 "}));
  EXPECT_TRUE(updates([&] { set_node_hidden(core, key(12), true); }).empty());
}

// In parent mode a scroll request becomes the viewport's: the list's
// offset plus where it sits in the viewport's content.
TEST_F(ListLayoutTest, ParentModeAsksItsViewportToScroll) {
  list().window.uses_parent_viewport = true;
  constexpr records::NodeId kScroller = 50;
  create(kScroller, messages::element_kind::kScroll);
  insert(1, kScroller);
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float min, max, request, asked;
  };
  const Case cases[] = {
      {"inside the range", 0, 10000, 500, 700},
      {"past the range's end", 0, 600, 500, 600},
      {"no minimum: the maximum bounds both ends", kNaN, 600, 100, 600},
  };
  for (const Case& c : cases) {
    tree::ScrollViewRecord& scroll = *core.tree().element_mut(key(kScroller)).scroll_view();
    scroll.pending_kind = tree::kNoPendingScroll;
    core.scroll_requests.clear();
    ParentViewportInfo info;
    info.viewport_key = key(kScroller);
    info.origin = 200;
    info.extent = 500;
    info.min_offset = c.min;
    info.max_offset = c.max;
    info.cross_size = 300;
    queue_list_scroll(list(), {list::TargetKind::Plain, c.request});
    ASSERT_TRUE(layout_list(core, key(kList), list(), false, &info)) << c.name;
    EXPECT_EQ(core.scroll_requests, (std::vector<std::uint32_t>{key(kScroller)})) << c.name;
    EXPECT_EQ(scroll.pending_kind, tree::kMoveToTarget) << c.name;
    EXPECT_FLOAT_EQ(scroll.pending_target, c.asked) << c.name;
  }
  // The frame update leaves parent-mode lists to their viewport's pass.
  list().set_count(5);
  (void)content_sizes();
  EXPECT_TRUE(list().dirty);
}

// Each way a content size joins the view updates notes it for the engine,
// which merges content sizes only in a list noted to hold one: a way that
// did not would leave the UI an older size after a newer one. The steps
// run in order, so a turn that needs no merge comes between ones that do.
TEST_F(ListLayoutTest, EveryContentSizeSentIsNotedWithTheListThatHoldsIt) {
  constexpr records::NodeId kScroll = 4;
  constexpr records::NodeId kContent = 6;
  struct Case {
    const char* name;
    std::function<void()> act;
    bool sends_size;
  };
  const Case cases[] = {
      {"a list laid out", [] {}, true},
      {"the list repainted",
       [&] {
         style(kList, {{"width", style::StyleInput::num(300)}, {"height", style::StyleInput::num(500)},
                       {"backgroundColor", style::StyleInput::str("red")}});
       },
       false},
      {"a scroll view laid out",
       [&] {
         create(kScroll, messages::element_kind::kScroll);
         style(kScroll, {{"width", style::StyleInput::num(100)}, {"height", style::StyleInput::num(100)}});
         create(kContent);
         style(kContent, {{"width", style::StyleInput::num(100)}, {"height", style::StyleInput::num(400)},
                          {"flexShrink", style::StyleInput::num(0)}});
         insert(kScroll, kContent);
         insert(1, kScroll);
       },
       true},
      {"the scroll view's content repainted", [&] {
         style(kContent, {{"width", style::StyleInput::num(100)}, {"height", style::StyleInput::num(400)},
                          {"flexShrink", style::StyleInput::num(0)}, {"backgroundColor", style::StyleInput::str("red")}});
       },
       false},
      {"every element laid out again", [&] { events::reports::full_relayout(core); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.act();
    const std::optional<std::vector<vu::ViewUpdate>> out = frame::watch_step(core);
    ASSERT_TRUE(out);
    const bool held = std::ranges::any_of(*out, [](const vu::ViewUpdate& u) { return u.get_if<vu::SetContentSize>(); });
    EXPECT_EQ(held, c.sends_size);
    EXPECT_EQ(core.tree().handed_content_size(), held);
  }
}

}  // namespace
}  // namespace qel_core::frame
