// A roving group: one keyboard tab stop for a group of controls, and arrow
// keys (with Home and End for most kinds) that move the focus among the
// group's enabled items, wrapping around, while the focus is inside it.
//
// The group component (a toolbar, a toggle group, tabs, a radio group)
// makes the group once while its view is built, under its own owner, and
// hands it to what it builds through a group context (group_context.h):
//
//   Group group = new_group(RovingKind::Toolbar, kHorizontal);
//   provide_group_context(group_context(group, disabled_prop, kHorizontal));
//
// A control built below joins it while its own view is built, under its
// own owner; without a group in scope `join` gives the builder back as it
// is and the control stays a plain one:
//
//   Joined joined = join(std::move(root), pressed_prop, disabled_prop);
//   root = bind_disabled(std::move(joined.view), joined.disabled);
//
// `join` registers the item, makes its effective disabled memo (its own
// disabled, else the group's; a group memo that is gone counts as
// disabled), gives the element its node reference, its tab-stop entry
// (prop 130: true for the tab stop, kOffTabStop for the others, which still
// take the focus from a pointer or from the group) and its focus and blur
// handlers, and registers `leave` on the current owner, so the item goes
// when the control's view is disposed. Controls whose item does something
// when the keyboard arrives (a radio selects itself, a tab presses) call
// `register_item` with their own token and then `bind_item`.
//
// What the group keeps in step by itself:
//   - the tab stop (`tab_stop`, a memo over the items, their disabled and
//     selected memos and the focus signals) and its effect, which writes
//     the two items' tab-stop signals concerned when it moves;
//   - the key bindings: registered on the executor's key-binding list when
//     the focus enters the group (one per key of its table, mirrored right
//     to left), removed when it leaves;
//   - the item order: registration order until the next watch step, then
//     the order of the items' elements in the element tree (an order watch
//     on the executor);
//   - for a toolbar, the focus moved off an item that becomes disabled, to
//     the next enabled item, else the nearest before it.
//
// Engine thread only. The item list has a borrow guard: the memos, the key
// handler and the watch take shared borrows, join, leave and the reorder an
// exclusive one; no borrow is held while a signal is written, the focus is
// asked for or an item token runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "qel_base/roving/group_context.h"
#include "qel_base/roving/model.h"
#include "qel_core/components/flow/element_builder.h"
#include "qel_core/executor/key_bindings.h"
#include "qel_core/executor/task.h"
#include "qel_core/executor/watch_registry.h"
#include "qel_core/reactive/reactive.h"

namespace qel_base::roving {

namespace c = qel_core::components;
namespace r = qel_core::reactive;

// The tab-stop entry of an item that is not the tab stop: it takes the
// focus, but Tab passes it by.
inline constexpr int64_t kOffTabStop = 3;
// The option byte every binding of a group carries to the key-binding
// list: the keys hold while the focused item (a pressable element) would
// otherwise take them.
inline constexpr uint8_t kBindingOptions = qel_core::executor::kForFocusOption;

// Called after the keyboard moved the focus to the item.
using ItemToken = std::shared_ptr<const std::function<void()>>;
using ItemId = std::optional<uint64_t>;

struct RovingItem {
  ItemToken token;
  uint64_t id = 0;
  // A signal holding the element's `executor::ElementRef`.
  r::ReactiveHandle node;
  // True while the item is disabled; a dead memo counts as disabled.
  r::ReactiveHandle disabled;
  // True exactly while the item is the group's tab stop.
  r::ReactiveHandle tab_stop;
  // True while the item counts as selected (none for buttons and links).
  std::optional<r::ReactiveHandle> selected;
};

struct ItemList {
  qel_core::executor::BorrowFlag borrow;
  std::vector<RovingItem> items;
};

struct RovingGroup {
  RovingKind kind = RovingKind::Toolbar;
  uint8_t orientation = kVertical;
  std::shared_ptr<ItemList> items = std::make_shared<ItemList>();
  uint64_t next_item_id = 1;
  // u64, bumped whenever the item list changes.
  r::ReactiveHandle version;
  // ItemId signals: the item whose element has the keyboard focus, and the
  // one that had it last (never cleared).
  r::ReactiveHandle focused;
  r::ReactiveHandle last_focused;
  // ItemId memo: the tab stop. Bool memo: the focus is inside the group.
  r::ReactiveHandle tab_stop;
  r::ReactiveHandle focus_within;
  // The group component's owner, under which a new order is applied.
  r::OptionalHandle owner;
  // The order watch; its dirty flag is the group's order-dirty flag.
  std::shared_ptr<qel_core::executor::WatchHandle> order_watch;
};
using Group = std::shared_ptr<RovingGroup>;

// Makes a group under the current owner. Without an executor the thread
// stops with "the core sets the executor".
Group new_group(RovingKind kind, uint8_t orientation);

// The context record of a toolbar or a stand-alone toggle group: the group,
// an empty slot, a memo of the component's disabled prop and its axis.
GroupContext group_context(const Group& group, r::ReactiveHandle disabled_prop, uint8_t axis);
// The group a context record names (null for a record without one).
Group group_of(const GroupContext& context);

// Registers an item (its id, node reference and tab-stop signal made here)
// and `leave` for it on the current owner.
RovingItem register_item(const Group& group, r::ReactiveHandle disabled, std::optional<r::ReactiveHandle> selected,
                         ItemToken token);
// The element side of an item: node reference, tab-stop entry, focus and
// blur handlers.
c::ElementBuilder bind_item(c::ElementBuilder builder, const Group& group, const RovingItem& item);

struct Joined {
  c::ElementBuilder view;
  // The control's effective disabled value (its own prop without a group).
  r::ReactiveHandle disabled;
};
// The item side for buttons, toggles and links, through the nearest group
// context; `selected` is the toggle's pressed prop.
Joined join(c::ElementBuilder view, std::optional<r::ReactiveHandle> selected, r::ReactiveHandle disabled);

// The item side of an element that already has its node reference (a
// signal of an `executor::ElementRef`, the element's extras handle): a
// popover's trigger. It is registered with the group context's disabled
// memo, bound as `bind_item` binds, and its disabled flag follows that memo
// (set once the memo is gone).
c::ElementBuilder join_with_node(c::ElementBuilder view, const GroupContext& context, r::ReactiveHandle node);

// Removes every item with that id; clears the focused item when it was it.
void leave(RovingGroup& group, uint64_t id);
// The focus and blur handlers' bodies.
void set_focus_and_tab_stop(RovingGroup& group, uint64_t id);
void clear_focus_if_current(RovingGroup& group, uint64_t id);
// The key handler's body: moves the focus to the action's target.
void move_focus(const Group& group, RovingAction action);
// The items' node references, in list order.
std::vector<r::ReactiveHandle> item_nodes(const RovingGroup& group);
// Keeps the items at the given list positions in that order (the others
// go), under the group's owner, and bumps the version.
void apply_order(RovingGroup& group, std::span<const std::size_t> positions);

}  // namespace qel_base::roving
