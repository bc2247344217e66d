/*
 * Keeps a list of items of which one at a time is the tab stop, and moves the keyboard focus
 * between them. Joining appends an item and raises a version signal. That signal and the focus
 * signals feed a memo that picks the tab stop, and an effect copies its answer into the items' own
 * signals, which the bound elements read. Focus and blur events and key presses write the focus
 * signals, which closes the loop. The list is a plain vector behind a borrow flag, so a change to
 * it must be followed by a version bump or the memo keeps its old answer.
 */
#include "qel_base/roving/group.h"

#include <algorithm>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "qel_base/button/pressable.h"
#include "qel_base/keys/bind.h"
#include "qel_core/ambient/ambient.h"
#include "qel_core/components/flow/bindings.h"
#include "qel_core/executor/key_bindings.h"
#include "qel_core/input/keymap.h"
#include "qel_core/input/keystroke.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/reactive/owner.h"
#include "qel_core/reactive/reactive_typed.h"
#include "qel_core/records/event_kind.h"
#include "qel_util/panic.h"

namespace qel_base::roving {

namespace {

namespace ex = qel_core::executor;
namespace m = qel_core::messages;
namespace amb = qel_core::ambient;
using qel_core::records::EventKind;

constexpr std::string_view kSignalWord = "a signal";
constexpr std::string_view kMemoWord = "a memo";

// Handles can outlive the nodes they name, for example when cleanups run, so reads and writes that
// may come late ask here first.
bool live(r::ReactiveHandle h) { return r::current_runtime().live(h); }

// A boolean memo of an item: `dead` when it is gone or its read fails.
bool flag_of(r::ReactiveHandle h, bool tracked, bool dead) {
  if (!live(h)) return dead;
  auto value = r::get_ref<bool>(h, kMemoWord, tracked);
  return value ? **value : dead;
}

// The decisions' view of the items, in list order; the caller holds a
// shared borrow of the list.
std::vector<ItemView> views_of(const std::vector<RovingItem>& items, bool tracked) {
  std::vector<ItemView> out;
  out.reserve(items.size());
  for (const RovingItem& item : items) {
    // A dead disabled memo counts as disabled, a dead selected one as not
    // selected.
    const bool enabled = !flag_of(item.disabled, tracked, true);
    out.push_back({item.id, enabled, item.selected && flag_of(*item.selected, tracked, false)});
  }
  return out;
}

// Unlike flag_of, a failed read is handed to the caller: memos and effects pass it on, while
// move_focus stops on it.
std::expected<ItemId, r::Failure> read_id(r::ReactiveHandle h, bool tracked) {
  auto value = r::get_ref<ItemId>(h, kSignalWord, tracked);
  if (!value) return std::unexpected(std::move(value.error()));
  return **value;
}

// Writes the signal when it is still alive (a group outliving its owner,
// or an item its group, skips the write).
template <class T>
void write_if_live(r::ReactiveHandle h, T value) {
  if (!live(h)) return;
  if (r::Done done = r::write_typed<T>(h, std::move(value), kSignalWord); !done) pressable::stop(done.error());
}

// Wakes the tab-stop memo and the toolbar repair after a list change, for instance by going from 4
// to 5. The read is untracked, so code that bumps the version inside a computation does not come
// to depend on the signal it writes.
void bump_version(RovingGroup& group) {
  if (!live(group.version)) return;
  auto now = r::get<uint64_t>(group.version, kSignalWord, false);
  if (!now) pressable::stop(now.error());
  write_if_live<uint64_t>(group.version, *now + 1);
}

// Focused and last focused become `id` together: the tab stop is computed
// once.
void focus_item(RovingGroup& group, uint64_t id) {
  // Without the batch, a toolbar's memo, which reads both signals, could run between the writes
  // and see the new focus beside the old last focus.
  const r::BatchToken batch = r::begin_batch();
  write_if_live<ItemId>(group.focused, id);
  write_if_live<ItemId>(group.last_focused, id);
  r::end_batch(batch);
}

// Asks the core to move the keyboard focus to the element (dropped while
// the reference names no element).
void request_focus(r::ReactiveHandle node) {
  m::ViewCommand command;
  command.kind = m::ViewCommandKind::Focus;
  ex::spawn_local_keyed(node, ex::ElementCommand{command.written_code(), r::make_value<m::ViewCommand>(command)});
}

// One shared callback that does nothing stands in for items registered without a token, so they
// need no allocation of their own.
const ItemToken& no_token() {
  static const ItemToken token = std::make_shared<const std::function<void()>>([] {});
  return token;
}

std::shared_ptr<ex::TaskExecutor> required_executor() {
  std::shared_ptr<ex::TaskExecutor> executor = r::current_runtime().executor;
  if (!executor) qel_util::invariant_stop(std::string(ex::kExecutorMessage));
  return executor;
}

// Must run before make_tab_stop_sync, whose effect reads the handle stored here.
void make_tab_stop(const Group& group) {
  group->tab_stop = r::create_typed_memo<ItemId>([group]() -> std::expected<ItemId, r::Failure> {
    // The value is not used. The tracked read ties the memo to list changes, which the vector
    // cannot announce itself.
    auto version = r::get<uint64_t>(group->version, kSignalWord, true);
    if (!version) return std::unexpected(std::move(version.error()));
    std::expected<ItemId, r::Failure> focused = read_id(group->focused, true);
    if (!focused) return std::unexpected(std::move(focused.error()));
    // Stays empty for kinds other than Toolbar, whose memo therefore does not depend on
    // last_focused at all.
    ItemId last;
    if (group->kind == RovingKind::Toolbar) {
      std::expected<ItemId, r::Failure> read = read_id(group->last_focused, true);
      if (!read) return std::unexpected(std::move(read.error()));
      last = *read;
    }
    ex::BorrowFlag::Read borrow(group->items->borrow);
    const std::vector<RovingItem>& items = group->items->items;
    // Only the items the answer depends on are read (and so tracked).
    return tab_stop_of(
        items.size(), [&](size_t i) { return items[i].id; },
        [&](size_t i) { return !flag_of(items[i].disabled, true, true); },
        [&](size_t i) { return items[i].selected && flag_of(*items[i].selected, true, false); }, group->kind,
        *focused, last);
  });
}

// Writes the tab-stop signals of the old and the new tab stop only.
void make_tab_stop_sync(const Group& group) {
  // Starts empty, which matches the false that add_item gives each new item's signal.
  auto previous = std::make_shared<ItemId>();
  r::create_typed_effect(r::NodeKind::Effect, [group, previous]() -> r::Done {
    std::expected<ItemId, r::Failure> now = read_id(group->tab_stop, true);
    if (!now) return std::unexpected(std::move(now.error()));
    // An unchanged answer ends the run here, so adding an item that does not move the tab stop
    // writes nothing.
    if (*now == *previous) return {};
    const ItemId old = std::exchange(*previous, *now);
    std::vector<std::pair<r::ReactiveHandle, bool>> writes;
    {
      ex::BorrowFlag::Read borrow(group->items->borrow);
      for (const RovingItem& item : group->items->items) {
        // When the tab stop goes from item 3 to item 5, item 3 gets false, item 5 gets true and
        // the others are left alone. If item 3 has already left the list, only item 5 is written.
        if (old && item.id == *old) {
          writes.emplace_back(item.tab_stop, *now && item.id == **now);
        } else if (*now && item.id == **now) {
          writes.emplace_back(item.tab_stop, true);
        }
      }
    }
    // Writes wait until the borrow has ended, because a write can set off other code that needs
    // the list.
    for (const auto& [signal, on] : writes) write_if_live<bool>(signal, on);
    return {};
  });
}

// Moves a toolbar's focus when repair_target names another item for the current list and flags.
// The views are read with tracking, so a change of an item's disabled or selected memo also brings
// the effect back, not just a change of the list.
void make_toolbar_repair(const Group& group) {
  r::create_typed_effect(r::NodeKind::Effect, [group]() -> r::Done {
    auto version = r::get<uint64_t>(group->version, kSignalWord, true);
    if (!version) return std::unexpected(std::move(version.error()));
    std::expected<ItemId, r::Failure> focused = read_id(group->focused, true);
    if (!focused) return std::unexpected(std::move(focused.error()));
    // With no focused item there is nothing to repair, and the keyboard focus must not be pulled
    // into the toolbar.
    if (!*focused) return {};
    uint64_t target = 0;
    r::ReactiveHandle node;
    {
      ex::BorrowFlag::Read borrow(group->items->borrow);
      const std::vector<ItemView> views = views_of(group->items->items, true);
      const std::optional<size_t> at = repair_target(views, *focused);
      if (!at) return {};
      target = group->items->items[*at].id;
      node = group->items->items[*at].node;
    }
    // The id and node were copied out above, so neither call needs the borrow or a reference into
    // the vector.
    focus_item(*group, target);
    request_focus(node);
    return {};
  });
}

void make_order_watch(const Group& group, ex::TaskExecutor& executor) {
  // The group owns the watch through order_watch, so strong captures in these callbacks would form
  // a cycle and keep both alive. Once the group is gone, the first callback reports no nodes and
  // the second does nothing.
  const std::weak_ptr<RovingGroup> weak = group;
  auto items = std::make_shared<const std::function<std::vector<r::ReactiveHandle>()>>([weak] {
    const Group g = weak.lock();
    return g ? item_nodes(*g) : std::vector<r::ReactiveHandle>{};
  });
  auto reorder = std::make_shared<const std::function<void(std::span<const std::size_t>)>>(
      [weak](std::span<const std::size_t> order) {
        if (const Group g = weak.lock()) apply_order(*g, order);
      });
  group->order_watch = std::make_shared<ex::WatchHandle>(ex::watch_order(executor, std::move(items), std::move(reorder)));
  // The watch goes with the group component's owner.
  r::on_cleanup(r::make_cleanup([weak] {
    if (const Group g = weak.lock()) g->order_watch.reset();
  }));
}

// Registers the table's keys while the focus is inside the group; the
// cleanups of a run take the previous run's bindings away.
void make_key_bindings(const Group& group, std::weak_ptr<ex::TaskExecutor> executor) {
  // The table is picked once, from the kind and orientation the group has now, so both must be set
  // before this call. The span does not own its rows, and the effect keeps using them on later
  // runs.
  const std::span<const KeyRow> table = key_table(group->kind, group->orientation);
  const std::weak_ptr<RovingGroup> weak = group;
  r::create_typed_effect(r::NodeKind::Effect, [group, weak, table, executor]() -> r::Done {
    auto within = r::get<bool>(group->focus_within, kMemoWord, true);
    if (!within) return std::unexpected(std::move(within.error()));
    // Leaving without binding is what turns the keys off: the earlier run's bindings are already
    // gone and none replace them.
    if (!*within) return {};
    std::expected<bool, r::Failure> rtl = amb::property<bool>(amb::Property::Rtl);
    if (!rtl) return std::unexpected(std::move(rtl.error()));
    for (const KeyRow& row : table) {
      // The direction is applied to the keystroke and not to the action, so move_focus needs no
      // knowledge of right-to-left layout.
      keys::bind_for_run(executor, row_keystroke(row, *rtl), row.flag, [weak, action = row.action] {
        if (const Group g = weak.lock()) move_focus(g, action);
      });
    }
    return {};
  });
}

}  // namespace

// The order matters: the signals exist before the memo that reads them, the tab-stop memo before
// its sync effect, and focus_within before the key bindings that read it. The executor is fetched
// first, so a runtime without one stops before anything is created.
Group new_group(RovingKind kind, uint8_t orientation) {
  const std::shared_ptr<ex::TaskExecutor> executor = required_executor();
  auto group = std::make_shared<RovingGroup>();
  group->kind = kind;
  group->orientation = orientation;
  // Kept for apply_order, which enters this owner before it changes the list.
  group->owner = r::current_owner_handle();
  group->version = r::create_typed_signal<uint64_t>(0);
  group->focused = r::create_typed_signal<ItemId>(std::nullopt);
  group->last_focused = r::create_typed_signal<ItemId>(std::nullopt);
  make_tab_stop(group);
  make_tab_stop_sync(group);
  if (kind == RovingKind::Toolbar) make_toolbar_repair(group);
  make_order_watch(group, *executor);
  group->focus_within = r::create_typed_memo<bool>([group]() -> std::expected<bool, r::Failure> {
    std::expected<ItemId, r::Failure> focused = read_id(group->focused, true);
    if (!focused) return std::unexpected(std::move(focused.error()));
    return focused->has_value();
  });
  make_key_bindings(group, executor);
  return group;
}

GroupContext group_context(const Group& group, r::ReactiveHandle disabled_prop, uint8_t axis) {
  GroupContext context;
  context.group = group;
  context.slot = std::make_shared<std::optional<std::shared_ptr<void>>>();
  context.disabled = copy_memo(disabled_prop);
  context.axis = axis;
  return context;
}

// The cast is unchecked, so context.group must hold a RovingGroup. A null pointer stays null, and
// the join functions test for that.
Group group_of(const GroupContext& context) { return std::static_pointer_cast<RovingGroup>(context.group); }

namespace {

// Appends the item at the end of the list and ties its stay to the current owner, whose cleanup
// calls leave. The returned copy carries the same id and signal handles as the one in the list, so
// binding an element to the copy drives the listed item.
RovingItem add_item(const Group& group, r::ReactiveHandle node, r::ReactiveHandle disabled,
                    std::optional<r::ReactiveHandle> selected, ItemToken token) {
  RovingItem item;
  item.token = token ? std::move(token) : no_token();
  item.disabled = disabled;
  item.selected = selected;
  item.node = node;
  // Items are known by id and not by position, because positions shift when items leave or are
  // reordered.
  item.id = group->next_item_id++;
  item.tab_stop = r::create_typed_signal<bool>(false);
  {
    ex::BorrowFlag::Write borrow(group->items->borrow);
    group->items->items.push_back(item);
  }
  // Comes after the push, so that a recomputation it causes already finds the new item.
  bump_version(*group);
  // The append may not match the real order of the elements, so the watch is told to look again.
  // It is null once the group's cleanup has reset it.
  if (group->order_watch) group->order_watch->mark_dirty();
  const std::weak_ptr<RovingGroup> weak = group;
  r::on_cleanup(r::make_cleanup([weak, id = item.id] {
    if (const Group g = weak.lock()) leave(*g, id);
  }));
  return item;
}

}  // namespace

RovingItem register_item(const Group& group, r::ReactiveHandle disabled, std::optional<r::ReactiveHandle> selected,
                         ItemToken token) {
  // The reference starts with node id 0, which bind_item arranges to have filled in. Callers that
  // already own a reference go through join_with_node instead.
  const r::ReactiveHandle node = r::create_signal(
      r::make_value<ex::ElementRef>(ex::ElementRef{required_executor(), 0}), r::Equality::SameInstance, nullptr);
  return add_item(group, node, disabled, selected, std::move(token));
}

c::ElementBuilder bind_item(c::ElementBuilder builder, const Group& group, const RovingItem& item) {
  // The element fills the reference's node id when it is made.
  if (std::optional<r::ValueRef> cell = r::try_read_value_rc<ex::ElementRef>(item.node)) {
    // The extras are allocated on demand, and any the builder already has are kept.
    if (!builder.props.extras) builder.props.extras = std::make_unique<c::PropExtras>();
    builder.props.extras->node_handle = std::move(*cell);
  }
  const r::ReactiveHandle tab_stop = item.tab_stop;
  builder = pressable::bind_entry(std::move(builder), [tab_stop]() -> std::expected<m::PropValue, r::Failure> {
    // The tracked read makes the prop follow the item's signal, so a moved tab stop updates just
    // the elements whose signals were written.
    auto on = r::get_ref<bool>(tab_stop, kSignalWord, true);
    if (!on) return std::unexpected(std::move(on.error()));
    m::PropValue value;
    value.kind = m::to_byte(m::PropKind::Focusable);
    if (**on) {
      value.payload = true;
    } else {
      value.payload = kOffTabStop;
    }
    return value;
  });
  const std::weak_ptr<RovingGroup> weak = group;
  const uint64_t id = item.id;
  pressable::on_element_event(builder, EventKind::Focus, [weak, id] {
    if (const Group g = weak.lock()) set_focus_and_tab_stop(*g, id);
  });
  pressable::on_element_event(builder, EventKind::Blur, [weak, id] {
    if (const Group g = weak.lock()) clear_focus_if_current(*g, id);
  });
  return builder;
}

// Outside a group the view and its disabled handle come back unchanged. Inside one, the returned
// handle also takes in the group's disabled state, and it is for the caller to use it on the
// element.
Joined join(c::ElementBuilder view, std::optional<r::ReactiveHandle> selected, r::ReactiveHandle disabled) {
  const std::optional<GroupContext> context = lookup_group_context();
  const Group group = context ? group_of(*context) : nullptr;
  if (!group) return {std::move(view), disabled};
  const r::ReactiveHandle effective = combined_disabled(disabled, context->disabled);
  std::optional<r::ReactiveHandle> selected_memo;
  if (selected) selected_memo = copy_memo(*selected);
  const RovingItem item = register_item(group, effective, selected_memo, nullptr);
  return {bind_item(std::move(view), group, item), effective};
}

c::ElementBuilder join_with_node(c::ElementBuilder view, const GroupContext& context, r::ReactiveHandle node) {
  const Group group = group_of(context);
  if (!group) return view;
  // This element has no disabled input of its own, so a constant false is combined with the
  // group's. The result is bound to the element here, since it is not returned as in join.
  const r::ReactiveHandle disabled = combined_disabled(r::create_typed_signal<bool>(false), context.disabled);
  const RovingItem item = add_item(group, node, disabled, std::nullopt, nullptr);
  return pressable::bind_disabled(bind_item(std::move(view), group, item), disabled);
}

// Takes the item out, gives up its focus and then announces the change. An id that is not in the
// list removes nothing but still raises the version. last_focused keeps its value even if it names
// the item that left.
void leave(RovingGroup& group, uint64_t id) {
  // Declared outside the borrow so that the removed item, and a token callback it may be the last
  // to hold, is destroyed after the list is free again.
  std::vector<RovingItem> removed;
  {
    ex::BorrowFlag::Write borrow(group.items->borrow);
    std::vector<RovingItem>& items = group.items->items;
    for (auto it = items.begin(); it != items.end();) {
      if (it->id == id) {
        removed.push_back(std::move(*it));
        it = items.erase(it);
      } else {
        ++it;
      }
    }
  }
  if (live(group.focused)) {
    std::expected<ItemId, r::Failure> focused = read_id(group.focused, false);
    // Done before the version bump, so the toolbar repair finds no focus and does not move it on
    // behalf of an item that has left.
    if (focused && *focused == id) write_if_live<ItemId>(group.focused, std::nullopt);
  }
  bump_version(group);
}

// Serves elements that already received the focus, so no focus request is made.
void set_focus_and_tab_stop(RovingGroup& group, uint64_t id) { focus_item(group, id); }

// The comparison guards against late blurs. If focus goes from item 3 to item 5 and the blur of 3
// arrives after the focus of 5, focused holds 5 and stays. last_focused is not touched, so a
// toolbar still remembers the item after focus has left.
void clear_focus_if_current(RovingGroup& group, uint64_t id) {
  if (!live(group.focused)) return;
  std::expected<ItemId, r::Failure> focused = read_id(group.focused, false);
  if (focused && *focused == id) write_if_live<ItemId>(group.focused, std::nullopt);
}

// Reads are untracked because this answers a key press and should not subscribe to anything. When
// move_target finds no item, nothing is written and no callback runs.
void move_focus(const Group& group, RovingAction action) {
  std::expected<ItemId, r::Failure> focused = read_id(group->focused, false);
  if (!focused) pressable::stop(focused.error());
  ItemToken token;
  uint64_t target = 0;
  r::ReactiveHandle node;
  {
    ex::BorrowFlag::Read borrow(group->items->borrow);
    const std::vector<ItemView> views = views_of(group->items->items, false);
    const std::optional<size_t> at = move_target(views, *focused, action);
    if (!at) return;
    const RovingItem& item = group->items->items[*at];
    // Copying the shared pointer keeps the callback alive even if the item leaves the group while
    // it runs.
    token = item.token;
    target = item.id;
    node = item.node;
  }
  focus_item(*group, target);
  request_focus(node);
  // Runs last and outside the borrow, so the callback sees the new focus and may itself add or
  // remove items.
  if (token && *token) (*token)();
}

// The nodes come in list order, and the positions later given to apply_order index that same
// order.
std::vector<r::ReactiveHandle> item_nodes(const RovingGroup& group) {
  ex::BorrowFlag::Read borrow(group.items->borrow);
  std::vector<r::ReactiveHandle> out;
  out.reserve(group.items->items.size());
  for (const RovingItem& item : group.items->items) out.push_back(item.node);
  return out;
}

// Each position names the old index of the item that goes next. With items A, B, C and positions
// 2, 0, 2, 7, 1 the list becomes C, A, B: the second 2 is a repeat and 7 is out of range, so both
// are skipped.
void apply_order(RovingGroup& group, std::span<const std::size_t> positions) {
  const r::OwnerBatchGuard scope = r::enter_owner_batch(group.owner);
  std::vector<RovingItem> taken;
  {
    ex::BorrowFlag::Write borrow(group.items->borrow);
    std::vector<RovingItem>& items = group.items->items;
    taken = std::move(items);
    items.clear();
    // Marks the slots already moved from, since taking one twice would insert an emptied item.
    std::vector<bool> used(taken.size(), false);
    for (std::size_t at : positions) {
      if (at >= taken.size() || used[at]) continue;
      used[at] = true;
      items.push_back(std::move(taken[at]));
    }
  }
  bump_version(group);
  r::leave_owner_batch(scope);
}

}  // namespace qel_base::roving
