/*
 * Reshapes the data of element events, either in place or as a returned payload, and writes what
 * an input reported into the node tree. Both page bounds functions end in append_page_bounds,
 * which takes its offset from node_page_position; the context menu step subtracts that same
 * position to turn a window point into a local one. The paste steps work on a clipboard record
 * held by shared pointer, so move_unseen_items changes it for everyone who shares the record.
 * store_reported_text and run_launch_callbacks take a mutable core, the other steps a const one.
 */
#include "qel_core/events/event_prep.h"

#include <algorithm>
#include <cmath>

#include "qel_core/services/calls.h"
#include "qel_core/tree/dirty_bits.h"
#include "qel_core/tree/measure.h"
#include "qel_core/state/text_invalidation.h"

namespace qel_core::events {

namespace {

namespace ev = records;

// The element of `id` (a vacant slot behind the id stops the thread).
const tree::ElementNode* node_of(const state::CoreState& core, records::NodeId id) {
  const std::optional<std::uint32_t> key = core.tree().find(id);
  return key ? &core.tree().element(*key) : nullptr;
}

bool has_field(const ev::FieldList& list, std::string_view key) {
  return std::any_of(list.fields.begin(), list.fields.end(), [&](const ev::Field& f) { return f.key == key; });
}

// The result points into the list's own vector, so it holds only until the fields change. Null
// means the key is missing.
const ev::Field* first_field(const ev::FieldList& list, std::string_view key) {
  for (const ev::Field& f : list.fields) {
    if (f.key == key) return &f;
  }
  return nullptr;
}

void append_page_bounds(const state::CoreState& core, records::NodeId id, ev::FieldList& list,
                        const ev::RectF& bounds) {
  // A node without a page position counts as lying at (0, 0), so its "pageBounds" equals its
  // "bounds".
  const ev::PointF page = node_page_position(core, id).value_or(ev::PointF{});
  list.fields.push_back(
      {std::string(kPageBoundsField), ev::RectF{bounds.x + page.x, bounds.y + page.y, bounds.width, bounds.height}});
}

}  // namespace

void run_launch_callbacks(state::CoreState& core) {
  // The scope lasts to the end of the function, so the queued tasks run under the same runtime as
  // the callbacks.
  reactive::RuntimeScope scope(*core.reactive_runtime);
  std::vector<std::shared_ptr<std::function<void()>>> callbacks;
  {
    // The borrow ends with this block, before a callback runs, so a callback that changes the list
    // doesn't meet a read still held here.
    executor::BorrowFlag::Read read(core.launch_callbacks.borrow);
    callbacks = core.launch_callbacks.callbacks;
  }
  for (std::shared_ptr<std::function<void()>>& callback : callbacks) {
    if (*callback) (*callback)();
    // Gives up this copy's share at once. A callback that was taken off the list meanwhile is
    // destroyed here and not after the whole loop.
    callback.reset();
  }
  services::run_queued_core_tasks(core);
}

std::optional<ev::PointF> node_page_position(const state::CoreState& core, records::NodeId id) {
  const std::optional<std::uint32_t> key = core.tree().find(id);
  if (!key) return std::nullopt;
  const std::optional<tree::WindowRect> rect = tree::node_window_rect(core.tree(), *key);
  if (!rect) return std::nullopt;
  return ev::PointF{rect->origin_x, rect->origin_y};
}

void store_reported_text(state::CoreState& core, records::NodeId id, const std::string& text, std::int32_t count) {
  const std::optional<std::uint32_t> key = core.tree().find(id);
  if (!key) return;
  tree::ElementNode& node = core.tree().element_mut(*key);
  if (!node.input()) return;
  // Set before the comparison, because a report that brings back the stored text can still carry a
  // new count.
  node.input()->reported_count = count;
  if (node.input()->text == text) return;
  node.input()->text = text;
  if (node.inline_text) {
    core.tree().mark_text_block_dirty(*key);
  } else {
    core.tree().invalidate_node(*key, tree::dirty::kTextBlockState);
  }
}

void ensure_page_bounds(const state::CoreState& core, records::NodeId id, ev::EventPayload& data) {
  if (std::holds_alternative<ev::NoPayload>(data)) data = ev::FieldList{{{std::string(kBoundsField), ev::RectF{}}}};
  // Taken after the line above, since assigning to the variant replaces what it holds.
  ev::FieldList* list = std::get_if<ev::FieldList>(&data);
  if (!list || has_field(*list, kPageBoundsField)) return;
  ev::RectF bounds{};
  const ev::Field* first = first_field(*list, kBoundsField);
  if (first && std::holds_alternative<ev::RectF>(first->value)) {
    bounds = std::get<ev::RectF>(first->value);
  } else {
    // The first "bounds" decides, and here all of them go, even a later rectangle. With "bounds"
    // "x", "line" 2 and "bounds" (1, 2, 3, 4), the list becomes "line", a zero "bounds", then
    // "pageBounds". `first` pointed into this vector and can't be used from here on.
    std::erase_if(list->fields, [](const ev::Field& f) { return f.key == kBoundsField; });
    list->fields.push_back({std::string(kBoundsField), ev::RectF{}});
  }
  append_page_bounds(core, id, *list, bounds);
}

void add_page_bounds(const state::CoreState& core, records::NodeId id, ev::EventPayload& data) {
  ev::FieldList* list = std::get_if<ev::FieldList>(&data);
  if (!list || has_field(*list, kPageBoundsField)) return;
  const ev::Field* first = first_field(*list, kBoundsField);
  if (!first || !std::holds_alternative<ev::RectF>(first->value)) return;
  const ev::RectF bounds = std::get<ev::RectF>(first->value);
  append_page_bounds(core, id, *list, bounds);
}

namespace {

// The last entry with this key whose value is a text, or null.
const std::string* last_text(const ev::FieldList& list, std::string_view key) {
  const std::string* found = nullptr;
  for (const ev::Field& f : list.fields) {
    if (f.key != key) continue;
    // A value of another type is passed over and doesn't undo an earlier find: "a" followed by 1.0
    // still gives "a".
    if (const std::string* v = std::get_if<std::string>(&f.value)) found = v;
  }
  return found;
}

}  // namespace

ev::EventPayload text_and_html_from_items(ev::EventPayload data) {
  const bool empty = std::holds_alternative<ev::NoPayload>(data);
  const ev::FieldList* list = std::get_if<ev::FieldList>(&data);
  if (!empty && !list) return data;
  ev::ClipboardContent content;
  // Made for an event without data too, which therefore yields a record with default fields and
  // not a null pointer.
  content.record = std::make_shared<ev::ClipboardRecord>();
  if (list) {
    if (const std::string* text = last_text(*list, kPasteTextField)) content.record->text = *text;
    if (const std::string* html = last_text(*list, kPasteHtmlField)) content.record->html = *html;
  }
  return content;
}

void move_unseen_items(const state::CoreState& core, records::NodeId id, ev::ClipboardContent& content) {
  const tree::ElementNode* node = node_of(core, id);
  if (!node || !node->input() || !node->input()->clipboard_mark || !content.record) return;
  const std::uint64_t seen = *node->input()->clipboard_mark;
  std::vector<ev::ClipboardItem>& items = content.record->items;
  // An item whose sequence equals the mark counts as seen.
  const auto newer = [&](const ev::ClipboardItem& item) { return item.sequence > seen; };
  if (std::none_of(items.begin(), items.end(), newer)) return;
  // Stable, so both halves keep their order: with mark 5, the sequences 3, 6, 5, 9 become 3, 5 and
  // 6, 9.
  const auto first_newer = std::stable_partition(items.begin(), items.end(), [&](const auto& i) { return !newer(i); });
  for (auto it = first_newer; it != items.end(); ++it) {
    ev::ClipboardItem& moved = content.record->withheld.emplace_back(std::move(*it));
    // Swapping with an empty vector releases the bytes, where clear() would keep the capacity. The
    // item's other members stay.
    std::vector<std::uint8_t>().swap(moved.data);
  }
  items.erase(first_newer, items.end());
}

std::pair<records::NodeId, ev::EventPayload> retarget_context_menu(const state::CoreState& core, records::NodeId id,
                                                                   records::EventKind kind, ev::EventPayload data) {
  const ev::Point* point = std::get_if<ev::Point>(&data);
  if (kind != records::EventKind::ContextMenu || !point) return {id, std::move(data)};
  const auto& made_by_views = core.components.owner_hosts;
  if (!made_by_views.contains(id)) return {id, std::move(data)};
  const tree::ElementTree& tree = core.tree();
  const std::optional<std::uint32_t> key = tree.find(id);
  if (!key) return {id, std::move(data)};
  constexpr std::uint8_t kContextMenu = records::to_byte(records::EventKind::ContextMenu);
  // Starts at the parent, as the node itself was just found to belong to a view. Reaching kNoNode
  // means that no ancestor takes the menu.
  for (std::uint32_t at = tree.element(*key).parent; at != layout::kNoNode;) {
    const tree::ElementNode& n = tree.element(at);
    if (!made_by_views.contains(n.id) && n.listeners().has(kContextMenu) && !n.hit_excluded) {
      ev::Point moved = *point;
      const std::optional<ev::PointF> origin = node_page_position(core, n.id);
      // Worked out from the page position, which is the same for every node: (15, 27) on an
      // ancestor at (10, 20) gives (5, 7). Without an origin the page position itself is used.
      moved.position = origin ? ev::PointF{point->page_position.x - origin->x, point->page_position.y - origin->y}
                              : point->page_position;
      return {n.id, moved};
    }
    at = n.parent;
  }
  return {id, std::move(data)};
}

}  // namespace qel_core::events
