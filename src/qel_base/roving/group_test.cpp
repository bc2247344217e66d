#include "qel_base/roving/group.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <string>
#include <vector>

#include "qel_base/testing/group_fixture.h"
#include "qel_base/testing/owners.h"
#include "qel_core/components/props/prop_records.h"
#include "qel_core/executor/key_bindings.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/reactive/owner.h"
#include "qel_core/reactive/reactive_typed.h"

namespace qel_base::roving {
namespace {

namespace ex = qel_core::executor;
namespace m = qel_core::messages;
using qel_core::records::EventKind;

// A group made under an owner of its own, and items registered under
// owners of theirs, each with a disabled signal and, for the selectable
// ones, a selected signal; an item's element gets node id 100 + its index.
class RovingGroupTest : public testing::GroupFixture {
 protected:
  struct Item {
    RovingItem item;
    c::ElementBuilder element;
    r::ReactiveHandle disabled;
    r::ReactiveHandle selected;
    r::OptionalHandle owner;
  };

  static r::OptionalHandle owner() { return testing::kept_owner(); }
  template <class F>
  static void under(r::OptionalHandle owner, F f) {
    testing::under(owner, std::move(f));
  }

  void make_group(RovingKind kind, uint8_t orientation) {
    group_owner_ = owner();
    under(group_owner_, [&] { group_ = new_group(kind, orientation); });
  }
  Item& add(bool selectable = false) {
    Item entry;
    entry.owner = owner();
    under(entry.owner, [&] {
      entry.disabled = r::create_typed_signal<bool>(false);
      if (selectable) entry.selected = r::create_typed_signal<bool>(false);
      auto token = std::make_shared<const std::function<void()>>([this, n = items_.size()] { arrivals_.push_back(n); });
      entry.item = register_item(group_, entry.disabled,
                                 selectable ? std::optional<r::ReactiveHandle>(entry.selected) : std::nullopt, token);
      entry.element = bind_item(c::ElementBuilder{}, group_, entry.item);
    });
    // What the element tree does when it makes the element.
    *c::node_handle_cell(entry.element.props.extras->node_handle) = static_cast<uint32_t>(100 + items_.size());
    items_.push_back(std::move(entry));
    return items_.back();
  }
  static void write(r::ReactiveHandle h, bool value) {
    const r::BatchToken batch = r::begin_batch();
    ASSERT_TRUE(r::write_typed<bool>(h, value));
    r::end_batch(batch);
  }
  // The element's tab-stop entry: 1 the tab stop, kOffTabStop the others.
  int64_t tab_entry(size_t i) {
    const c::ElementProps props = applied(items_[i].element);
    const m::PropValue* v = entry(props, m::PropKind::Focusable);
    EXPECT_NE(v, nullptr);
    if (v == nullptr) return -1;
    if (const bool* on = std::get_if<bool>(&v->payload)) return *on ? 1 : 0;
    return std::get<int64_t>(v->payload);
  }
  // Which items' elements are the tab stop, as their indices.
  std::vector<size_t> tab_stops() {
    std::vector<size_t> out;
    for (size_t i = 0; i < items_.size(); ++i)
      if (tab_entry(i) == 1) out.push_back(i);
    return out;
  }
  ItemId id_in(r::ReactiveHandle signal) { return *r::get<ItemId>(signal, "a signal", false); }
  std::optional<size_t> focused() { return index_of(id_in(group_->focused)); }
  std::optional<size_t> last_focused() { return index_of(id_in(group_->last_focused)); }
  std::optional<size_t> index_of(ItemId id) {
    for (size_t i = 0; i < items_.size(); ++i)
      if (id && items_[i].item.id == *id) return i;
    return std::nullopt;
  }
  // The platform reports the element focused, or blurred.
  void focus(size_t i) { fire(items_[i].element, EventKind::Focus); }
  void blur(size_t i) { fire(items_[i].element, EventKind::Blur); }

  r::OptionalHandle group_owner_;
  Group group_;
  std::vector<Item> items_;
  std::vector<size_t> arrivals_;
};

using Indices = std::vector<size_t>;
using Nodes = std::vector<uint32_t>;

TEST_F(RovingGroupTest, ATabStopAndArrowKeysOnlyWhileTheFocusIsInside) {
  make_group(RovingKind::Toolbar, kHorizontal);
  add();
  add();
  add();
  EXPECT_EQ(tab_stops(), Indices{0}) << "the first enabled item";
  EXPECT_EQ(tab_entry(1), kOffTabStop) << "the others still take the focus, but not from Tab";
  EXPECT_TRUE(bound_keys().empty()) << "no keys while the focus is outside";

  // A pointer (or Tab) focus on the third makes it the tab stop and binds
  // the horizontal toolbar's keys.
  focus(2);
  EXPECT_EQ(focused(), 2u);
  EXPECT_EQ(last_focused(), 2u);
  EXPECT_EQ(tab_stops(), Indices{2});
  EXPECT_EQ(bound_keys(), (std::vector<std::string>{"left", "right", "home", "end"}));

  // "right" from the third wraps to the first; "left" from the first to
  // the third; each asks for the element's focus and calls its token.
  press("right");
  EXPECT_EQ(focused(), 0u);
  EXPECT_EQ(tab_stops(), Indices{0});
  EXPECT_EQ(focus_requests(), Nodes{100});
  press("left");
  EXPECT_EQ(focused(), 2u);
  EXPECT_EQ(focus_requests(), Nodes{102});
  EXPECT_EQ(arrivals_, (Indices{0, 2}));
  // The element's focus event that follows writes the same id again.
  focus(2);
  EXPECT_EQ(bound_keys().size(), 4u) << "one set of bindings";

  // "home" on the first writes nothing and calls no token.
  press("home");
  EXPECT_EQ(focused(), 0u);
  focus_requests();
  press("home");
  EXPECT_TRUE(focus_requests().empty());
  EXPECT_EQ(arrivals_, (Indices{0, 2, 0}));

  // Blur clears the focused item, not the last focused one: the bindings
  // go, and in a toolbar the tab stop stays where the focus was.
  blur(0);
  EXPECT_EQ(focused(), std::nullopt);
  EXPECT_EQ(last_focused(), 0u);
  EXPECT_TRUE(bound_keys().empty());
  focus(1);
  EXPECT_EQ(tab_stops(), Indices{1});
  blur(0);
  EXPECT_EQ(focused(), 1u) << "a late blur of another item clears nothing";
  blur(1);
  EXPECT_EQ(tab_stops(), Indices{1});
}

TEST_F(RovingGroupTest, DisabledItemsAreSkippedAndAToolbarMovesTheFocusOffThem) {
  make_group(RovingKind::Toolbar, kVertical);
  for (int i = 0; i < 4; ++i) add();
  write(items_[0].disabled, true);
  EXPECT_EQ(tab_stops(), Indices{1}) << "the first enabled item";
  write(items_[2].disabled, true);
  focus(1);
  EXPECT_EQ(bound_keys(), (std::vector<std::string>{"up", "down", "home", "end"}));
  press("down");
  EXPECT_EQ(focused(), 3u) << "the disabled item between is skipped";
  press("down");
  EXPECT_EQ(focused(), 1u);
  press("end");
  EXPECT_EQ(focused(), 3u) << "End goes to the last enabled item";
  press("home");
  EXPECT_EQ(focused(), 1u) << "Home to the first enabled one, not the disabled end";
  focus_requests();

  // The focused item disabled: the focus goes to the next enabled item
  // after it, else the nearest before it; the token is not called.
  const size_t before = arrivals_.size();
  write(items_[2].disabled, false);
  write(items_[1].disabled, true);
  EXPECT_EQ(focused(), 2u);
  EXPECT_EQ(focus_requests(), Nodes{102});
  focus(3);
  write(items_[3].disabled, true);
  EXPECT_EQ(focused(), 2u) << "the last item disabled: the nearest before it";
  EXPECT_EQ(focus_requests(), Nodes{102});
  EXPECT_EQ(arrivals_.size(), before);
}

// An item whose disabled memo is gone counts as disabled, one whose
// selected memo is gone as not selected; its tab-stop signal gone, it is
// not written.
TEST_F(RovingGroupTest, DeadItemHandlesCountAsDisabledAndAreNotWritten) {
  make_group(RovingKind::Tabs, kHorizontal);
  for (int i = 0; i < 3; ++i) add(true);
  write(items_[1].selected, true);
  ASSERT_EQ(tab_stops(), Indices{1});
  r::dispose_node(items_[1].selected.index);
  write(items_[0].disabled, false);  // any change: here none, so nudge the version
  focus(2);
  blur(2);
  EXPECT_EQ(tab_stops(), Indices{0}) << "no selected item left: the first enabled one";
  r::dispose_node(items_[0].disabled.index);
  focus(2);
  blur(2);
  EXPECT_EQ(tab_entry(1), 1) << "the first item's disabled memo is gone: it counts as disabled";
  focus(1);
  press("left");
  EXPECT_EQ(focused(), 2u) << "previous skips the dead item and wraps";
  r::dispose_node(items_[2].item.tab_stop.index);
  press("left");
  EXPECT_EQ(focused(), 1u) << "the tab stop moves off an item whose signal is gone without writing it";
}

TEST_F(RovingGroupTest, AGroupOfAnyOtherKindEntersAtItsFirstEnabledSelectedItem) {
  make_group(RovingKind::ToggleGroup, kNoAxis);
  for (int i = 0; i < 3; ++i) add(true);
  EXPECT_EQ(tab_stops(), Indices{0});
  write(items_[2].selected, true);
  EXPECT_EQ(tab_stops(), Indices{2}) << "the selected one";
  write(items_[2].disabled, true);
  EXPECT_EQ(tab_stops(), Indices{0}) << "selected but disabled does not count";
  write(items_[2].disabled, false);
  focus(1);
  EXPECT_EQ(tab_stops(), Indices{1}) << "the focused item first";
  EXPECT_EQ(bound_keys(), (std::vector<std::string>{"left", "up", "right", "down", "home", "end"}));
  blur(1);
  EXPECT_EQ(tab_stops(), Indices{2}) << "not a toolbar: back to the selected item";

  // A group with only disabled items has no tab stop, and its keys do
  // nothing.
  for (Item& item : items_) write(item.disabled, true);
  EXPECT_TRUE(tab_stops().empty());
  focus(0);
  press("right");
  EXPECT_EQ(focused(), 0u);
  EXPECT_TRUE(focus_requests().empty());
}

TEST_F(RovingGroupTest, ARadioGroupHasNoHomeAndEndAndRightToLeftSwapsTheArrows) {
  struct Case {
    RovingKind kind;
    uint8_t orientation;
    bool rtl;
    std::vector<std::string> keys;
  } cases[] = {
      {RovingKind::RadioGroup, kNoAxis, false, {"left", "up", "right", "down"}},
      {RovingKind::Tabs, kHorizontal, true, {"right", "left", "home", "end"}},
      {RovingKind::Tabs, kVertical, true, {"up", "down", "home", "end"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    qel_core::ambient::AmbientEnvironment environment;
    environment.os = qel_core::ambient::PlatformOs::Windows;
    environment.rtl = c.rtl;
    ASSERT_TRUE(qel_core::ambient::set_environment(rt_, environment));
    items_.clear();
    make_group(c.kind, c.orientation);
    add();
    add();
    focus(0);
    EXPECT_EQ(bound_keys(), c.keys);
    if (c.rtl && c.orientation == kHorizontal) {
      // The first row binds "right" in place of "left": previous, so from
      // the first it goes to the last.
      press("right");
      EXPECT_EQ(focused(), 1u);
    }
    blur(0);
    blur(1);
    EXPECT_TRUE(bound_keys().empty());
  }
}

TEST_F(RovingGroupTest, AnItemLeavesWithItsOwnerAndTheGroupTakesItsBindingsAndWatchAlong) {
  make_group(RovingKind::ToggleGroup, kHorizontal);
  for (int i = 0; i < 3; ++i) add();
  focus(1);
  ASSERT_EQ(tab_stops(), Indices{1});
  r::dispose_owner_handle(items_[1].owner);
  EXPECT_EQ(focused(), std::nullopt) << "removing the focused item clears the focus";
  EXPECT_EQ(item_nodes(*group_).size(), 2u);
  EXPECT_EQ(tab_entry(0), 1) << "the tab stop moved to the first item";
  EXPECT_TRUE(bound_keys().empty());

  // The group's owner disposed: its order watch and key bindings go; an
  // item left behind is harmless.
  focus(0);
  EXPECT_FALSE(bound_keys().empty());
  EXPECT_EQ(executor_->watches->order_watches.size(), 1u);
  r::dispose_owner_handle(group_owner_);
  EXPECT_TRUE(bound_keys().empty());
  EXPECT_TRUE(executor_->watches->order_watches.empty());
  blur(0);
  r::dispose_owner_handle(items_[0].owner);
  EXPECT_EQ(item_nodes(*group_).size(), 1u);
}

TEST_F(RovingGroupTest, TheOrderWatchPutsTheItemsInTreeOrder) {
  make_group(RovingKind::Toolbar, kHorizontal);
  for (int i = 0; i < 3; ++i) add();
  ASSERT_EQ(executor_->watches->order_watches.size(), 1u);
  const ex::OrderWatch watch = executor_->watches->order_watches.front();
  EXPECT_TRUE(*watch.dirty) << "a registration marks the watch";
  *watch.dirty = false;
  const std::vector<r::ReactiveHandle> nodes = (*watch.items)();
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(ex::node_id(nodes[2]).id, 102u) << "the references the watch step compares";

  // Until the watch step, keys follow registration order; the step hands
  // the tree order (the third item's element first).
  focus(0);
  press("right");
  EXPECT_EQ(focused(), 1u);
  const std::vector<size_t> order = {2, 0, 1};
  (*watch.reorder)(order);
  press("right");
  EXPECT_EQ(focused(), 2u);
  press("right");
  EXPECT_EQ(focused(), 0u) << "the third is now before the first";
  add();
  EXPECT_TRUE(*watch.dirty);
}

TEST_F(RovingGroupTest, ButtonsAndTogglesJoinTheGroupInScopeAndAPopupHidesIt) {
  make_group(RovingKind::Toolbar, kHorizontal);
  const r::OptionalHandle level = owner();
  under(level, [&] {
    const r::ReactiveHandle disabled = r::create_typed_signal<bool>(false);
    provide_group_context(group_context(group_, disabled, kHorizontal));
  });
  std::optional<c::ElementBuilder> button, toggle_root, hidden;
  registry::TableComponent* toggle = nullptr;
  under(level, [&] {
    button = make("qel_base::button::Button").view();
    // A toggle group inside the toolbar joins it rather than making one.
    registry::TableComponent& inner = make("qel_base::toggle::ToggleGroup");
    ASSERT_TRUE(inner.view());
    // The element tree places the group's children under its owner.
    const r::EnterOwnerGuard in_inner = r::enter_owner(inner.props_owner());
    toggle = &make("qel_base::toggle::Toggle");
    toggle_root = toggle->view();
    r::restore_owner(in_inner);
  });
  ASSERT_TRUE(button && toggle_root);
  EXPECT_EQ(item_nodes(*group_).size(), 2u) << "the Button and the Toggle, one group";
  const c::ElementProps props = applied(*toggle_root);
  ASSERT_NE(entry(props, m::PropKind::Focusable), nullptr) << "the toggle's element is an item's";

  // Inside a popup's content nothing joins the toolbar.
  under(level, [&] {
    hide_group_context();
    hidden = make("qel_base::button::Button").view();
  });
  ASSERT_TRUE(hidden);
  EXPECT_EQ(item_nodes(*group_).size(), 2u);
  EXPECT_EQ(entry(applied(*hidden), m::PropKind::Focusable), nullptr);
}

}  // namespace
}  // namespace qel_base::roving
