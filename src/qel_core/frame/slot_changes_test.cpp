/*
 * Drives the slot phase on a small tree with one registered slot, "title" in scope 5, whose placed
 * element starts under its home. The tests queue changes through `add_provider` and
 * `remove_provider`, then call `settle`, which runs the phase directly and returns its script
 * events as text. The last test goes through the fixture's `step` instead. Besides the events,
 * they check where the placed element ends up, which rows are listed and what is left in the slot
 * table.
 */
#include "qel_core/frame/slot_changes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qel_core/frame/frame_test_support.h"
#include "qel_core/messages/element_kinds.h"

namespace qel_core::frame {
namespace {

using testing::CoreFixture;

constexpr std::uint32_t kScope = 5;
constexpr records::NodeId kHome = 10;
constexpr records::NodeId kPlaced = 12;
constexpr records::NodeId kFirst = 14;
constexpr records::NodeId kSecond = 16;

// Content compared by its text.
class Words final : public state::SlotContent {
 public:
  explicit Words(std::string text) : text(std::move(text)) {}
  // The pointer form of `dynamic_cast` gives null for another content type, which then compares as
  // different instead of throwing.
  bool same_as(const state::SlotContent& other) const override {
    const auto* words = dynamic_cast<const Words*>(&other);
    return words && words->text == text;
  }
  std::string text;
};
// Makes a new object on each call, so two offers of "Hello" can only be found equal through
// `same_as`, not by their pointers.
state::ProviderRecord offer(std::string text) { return {std::make_shared<Words>(std::move(text)), nullptr}; }

struct SlotChanges : CoreFixture, ::testing::Test {
  void SetUp() override {
    // The home and both providers are siblings under element 1, so a move of the placed element
    // shows as a change of parent.
    for (records::NodeId id : {kHome, kFirst, kSecond}) {
      create(id);
      insert(1, id);
    }
    create(kPlaced);
    insert(kHome, kPlaced);
    state::ProvidedSlot slot;
    slot.listener = state::SlotListener{nullptr, 77};
    slot.placed = true;
    slot.placed_id = kPlaced;
    slot.home = kHome;
    // These two values come back in the removal event, as "(1 2)" in the expected text.
    slot.context = {1, 2};
    state::register_slot(core.slot_table, kScope, "title", std::move(slot));
  }
  // The script events of the settle, as text, taken.
  std::vector<std::string> settle() {
    // The casts below rely on every offer in these tests being a `Words`, and on a changed event
    // carrying content.
    settle_slot_changes(core);
    std::vector<std::string> out;
    for (const state::ScriptEvent& e : core.script_events) {
      if (const auto* changed = std::get_if<state::SlotContentChanged>(&e.record)) {
        out.push_back(fmt::format("changed {} to {} (variant {})", changed->scope,
                                  static_cast<const Words&>(*changed->content).text, changed->variant()));
      } else if (const auto* removed = std::get_if<state::SlotRemoved>(&e.record)) {
        out.push_back(fmt::format("removed {} ({} {})", removed->scope, removed->context[0], removed->context[1]));
      }
    }
    // Cleared so that the next call returns only the events of its own settle.
    core.script_events.clear();
    return out;
  }
  // Translates the tree's "no parent" key into the "no node" id, so that the result compares
  // directly with element ids.
  records::NodeId parent_of(records::NodeId id) {
    const std::uint32_t parent = core.tree().element(key(id)).parent;
    return parent == layout::kNoNode ? records::kNoNode : core.tree().element(parent).id;
  }
};

// The second settle finds 16 on top with the text already shown: no event is sent, but the placed
// element goes from 14 to 16.
TEST_F(SlotChanges, EqualContentNotifiesNothingButThePlacedElementMoves) {
  ASSERT_TRUE(state::add_provider(core.slot_table, kScope, "title", kFirst, offer("Hello")));
  EXPECT_EQ(settle(), std::vector<std::string>{"changed 5 to Hello (variant 1)"});
  EXPECT_EQ(parent_of(kPlaced), kFirst);
  ASSERT_TRUE(state::add_provider(core.slot_table, kScope, "title", kSecond, offer("Hello")));
  EXPECT_TRUE(settle().empty()) << "the second provider offers equal content";
  EXPECT_EQ(parent_of(kPlaced), kSecond);
}

// The rows that host a slot's top provider: every element on the path up
// from it whose parent is a list or a scroll view, sorted, once each; a
// frame update without slot changes lists none.
TEST_F(SlotChanges, TheHostRowsAreTheListAndScrollChildrenAboveTheTopProvider) {
  // The path is 1 > 20 (scroll) > 22 > 24 (list) > 26 > 28. Walking up from 28, element 26 is
  // listed because its parent is the list, and 22 because its parent is the scroll view.
  constexpr records::NodeId kScroll = 20, kRow = 22, kNested = 24, kInner = 26, kProvider = 28;
  create(kScroll, messages::element_kind::kScroll);
  insert(1, kScroll);
  create(kRow);
  insert(kScroll, kRow);
  create(kNested, messages::element_kind::kList);
  insert(kRow, kNested);
  create(kInner);
  insert(kNested, kInner);
  create(kProvider);
  insert(kInner, kProvider);
  // This provider stays below the other one, so the slot still has a provider after `kProvider` is
  // removed further down.
  ASSERT_TRUE(state::add_provider(core.slot_table, kScope, "title", kFirst, offer("one")));
  ASSERT_TRUE(state::add_provider(core.slot_table, kScope, "title", kProvider, offer("two")));
  (void)settle();
  std::vector<std::uint32_t> expected{key(kRow), key(kInner)};
  // Keys need not follow the order of the ids, so the expected rows are sorted just as the settled
  // ones are.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(core.slot_host_rows, expected);
  EXPECT_TRUE(is_slot_host_row(core, key(kRow)));
  EXPECT_TRUE(is_slot_host_row(core, key(kInner)));
  // The provider and the nested list have plain parents, so being on the path is not enough to be
  // a row.
  EXPECT_FALSE(is_slot_host_row(core, key(kProvider)));
  EXPECT_FALSE(is_slot_host_row(core, key(kNested)));
  (void)settle();
  EXPECT_TRUE(core.slot_host_rows.empty());
  // A provider outside any list or scroll view hosts in no row.
  ASSERT_TRUE(state::remove_provider(core.slot_table, kScope, "title", kProvider));
  (void)settle();
  // Here the slot is settled with `kFirst` on top, whose path leads straight to element 1.
  EXPECT_TRUE(core.slot_host_rows.empty());
}

TEST_F(SlotChanges, TwoChangesInOneFrameSettleInOrder) {
  ASSERT_TRUE(state::add_provider(core.slot_table, kScope, "title", kFirst, offer("one")));
  ASSERT_TRUE(state::add_provider(core.slot_table, kScope, "title", kSecond, offer("two")));
  EXPECT_EQ(settle(), (std::vector<std::string>{"changed 5 to two (variant 1)"}))
      << "the first change already sees the second provider on top; the second finds its content shown";
  // Taking the top provider away uncovers the first. Its "one" differs from the "two" on show, so
  // this sends an event.
  ASSERT_TRUE(state::remove_provider(core.slot_table, kScope, "title", kSecond));
  EXPECT_EQ(settle(), std::vector<std::string>{"changed 5 to one (variant 1)"});
  EXPECT_EQ(parent_of(kPlaced), kFirst);
}

TEST_F(SlotChanges, RemovingTheLastProviderSendsOneRemovalAndPutsThePlacedElementBack) {
  ASSERT_TRUE(state::add_provider(core.slot_table, kScope, "title", kFirst, offer("Hello")));
  (void)settle();
  ASSERT_TRUE(state::remove_provider(core.slot_table, kScope, "title", kFirst));
  EXPECT_EQ(settle(), std::vector<std::string>{"removed 5 (1 2)"});
  EXPECT_EQ(parent_of(kPlaced), kHome);
  // Settling erased the slot itself, not just its provider, so the slot would have to be
  // registered again before reuse.
  EXPECT_TRUE(core.slot_table.slots.empty());
  EXPECT_TRUE(core.slot_table.binding_hosts.empty());
  // A change for the slot that no longer exists is dropped.
  core.slot_table.changes.push_back({kScope, std::make_shared<const std::string>("title")});
  // The queued change has a valid name, so it reaches the lookup and ends there without an event.
  EXPECT_TRUE(settle().empty());
}

// Nothing settles between the add and the remove, so the slot has no provider and no stored
// content when the queue is read. It is erased without a removal event, as its listener never saw
// any content.
TEST_F(SlotChanges, ASlotRemovedBeforeItShowedContentSendsNothing) {
  ASSERT_TRUE(state::add_provider(core.slot_table, kScope, "title", kFirst, offer("Hello")));
  ASSERT_TRUE(state::remove_provider(core.slot_table, kScope, "title", kFirst));
  EXPECT_TRUE(settle().empty());
  EXPECT_TRUE(core.slot_table.slots.empty());
  // The slot went with its last provider, so a late offer is refused.
  EXPECT_FALSE(state::add_provider(core.slot_table, kScope, "title", kFirst, offer("late")));
}

// Doesn't call `settle`, which would empty the queue itself and clear the events counted at the
// end.
TEST_F(SlotChanges, TheFrameUpdateSettlesQueuedChanges) {
  ASSERT_TRUE(state::add_provider(core.slot_table, kScope, "title", kFirst, offer("Hello")));
  (void)step();
  EXPECT_TRUE(core.slot_table.changes.empty());
  EXPECT_EQ(parent_of(kPlaced), kFirst);
  ASSERT_EQ(core.script_events.size(), 1u);
}

}  // namespace
}  // namespace qel_core::frame
