#include "qel_core/events/event_prep.h"

#include <algorithm>
#include <cmath>

#include "qel_core/services/calls.h"
#include "qel_core/tree/dirty_bits.h"
#include "qel_core/state/text_invalidation.h"

namespace qel_core::core::inline events::event_prep {

namespace {

namespace ev = element_event;

// The element of `id` (a vacant slot behind the id stops the thread).
const ElementNode* node_of(const CoreState& core, node_id::NodeId id) {
  const std::optional<std::uint32_t> key = core.tree().find(id);
  return key ? &core.tree().element(*key) : nullptr;
}

bool has_field(const ev::FieldList& list, std::string_view key) {
  return std::any_of(list.fields.begin(), list.fields.end(), [&](const ev::Field& f) { return f.key == key; });
}

const ev::Field* first_field(const ev::FieldList& list, std::string_view key) {
  for (const ev::Field& f : list.fields) {
    if (f.key == key) return &f;
  }
  return nullptr;
}

void append_page_bounds(const CoreState& core, node_id::NodeId id, ev::FieldList& list, const ev::RectF& bounds) {
  const ev::PointF page = node_page_position(core, id).value_or(ev::PointF{});
  list.fields.push_back(
      {std::string(kPageBoundsField), ev::RectF{bounds.x + page.x, bounds.y + page.y, bounds.width, bounds.height}});
}

}  // namespace

void run_launch_callbacks(CoreState& core) {
  element::reactive::RuntimeScope scope(*core.reactive_runtime);
  std::vector<std::shared_ptr<std::function<void()>>> callbacks;
  {
    element::task::BorrowFlag::Read read(core.launch_callbacks.borrow);
    callbacks = core.launch_callbacks.callbacks;
  }
  for (std::shared_ptr<std::function<void()>>& callback : callbacks) {
    if (*callback) (*callback)();
    callback.reset();
  }
  components::run_queued_core_tasks(core);
}

std::optional<ev::PointF> node_page_position(const CoreState& core, node_id::NodeId id) {
  const std::optional<std::uint32_t> key = core.tree().find(id);
  if (!key) return std::nullopt;
  const ElementNode& node = core.tree().element(*key);
  if (!std::isfinite(node.window_rect[0]) || !std::isfinite(node.window_rect[1])) return std::nullopt;
  if (!core.tree().is_displayed(*key)) return std::nullopt;
  return ev::PointF{node.window_rect[0], node.window_rect[1]};
}

void store_reported_text(CoreState& core, node_id::NodeId id, const std::string& text, std::int32_t count) {
  const std::optional<std::uint32_t> key = core.tree().find(id);
  if (!key) return;
  ElementNode& node = core.tree().element_mut(*key);
  if (!node.input) return;
  node.input->reported_count = count;
  if (node.input->text == text) return;
  node.input->text = text;
  if (node.inline_text) {
    core.tree().mark_text_block_dirty(*key);
  } else {
    core.tree().invalidate_node(*key, core::dirty::kTextBlockState);
  }
}

void ensure_page_bounds(const CoreState& core, node_id::NodeId id, ev::EventPayload& data) {
  if (std::holds_alternative<ev::NoPayload>(data)) data = ev::FieldList{{{std::string(kBoundsField), ev::RectF{}}}};
  ev::FieldList* list = std::get_if<ev::FieldList>(&data);
  if (!list || has_field(*list, kPageBoundsField)) return;
  ev::RectF bounds{};
  const ev::Field* first = first_field(*list, kBoundsField);
  if (first && std::holds_alternative<ev::RectF>(first->value)) {
    bounds = std::get<ev::RectF>(first->value);
  } else {
    std::erase_if(list->fields, [](const ev::Field& f) { return f.key == kBoundsField; });
    list->fields.push_back({std::string(kBoundsField), ev::RectF{}});
  }
  append_page_bounds(core, id, *list, bounds);
}

void add_page_bounds(const CoreState& core, node_id::NodeId id, ev::EventPayload& data) {
  ev::FieldList* list = std::get_if<ev::FieldList>(&data);
  if (!list || has_field(*list, kPageBoundsField)) return;
  const ev::Field* first = first_field(*list, kBoundsField);
  if (!first || !std::holds_alternative<ev::RectF>(first->value)) return;
  const ev::RectF bounds = std::get<ev::RectF>(first->value);
  append_page_bounds(core, id, *list, bounds);
}

ev::EventPayload paste_content(ev::EventPayload data) {
  if (std::holds_alternative<ev::ClipboardContent>(data)) return data;
  ev::ClipboardContent content;
  content.record = std::make_shared<ev::ClipboardRecord>();
  if (const ev::FieldList* list = std::get_if<ev::FieldList>(&data)) {
    if (const std::string* text = list->find<std::string>(kPasteTextField)) content.record->text = *text;
    if (const std::string* html = list->find<std::string>(kPasteHtmlField)) content.record->html = *html;
  }
  return content;
}

void move_unseen_items(const CoreState& core, node_id::NodeId id, ev::ClipboardContent& content) {
  const ElementNode* node = node_of(core, id);
  if (!node || !node->input || !node->input->clipboard_mark || !content.record) return;
  const std::uint64_t seen = *node->input->clipboard_mark;
  std::vector<ev::ClipboardItem>& items = content.record->items;
  const auto newer = [&](const ev::ClipboardItem& item) { return item.sequence > seen; };
  if (std::none_of(items.begin(), items.end(), newer)) return;
  const auto first_newer = std::stable_partition(items.begin(), items.end(), [&](const auto& i) { return !newer(i); });
  for (auto it = first_newer; it != items.end(); ++it) {
    ev::ClipboardItem& moved = content.record->withheld.emplace_back(std::move(*it));
    std::vector<std::uint8_t>().swap(moved.data);
  }
  items.erase(first_newer, items.end());
}

std::pair<node_id::NodeId, ev::EventPayload> retarget_context_menu(const CoreState& core, node_id::NodeId id,
                                                                   event_kind::EventKind kind, ev::EventPayload data) {
  const ev::Point* point = std::get_if<ev::Point>(&data);
  if (kind != event_kind::EventKind::ContextMenu || !point) return {id, std::move(data)};
  const auto& made_by_views = core.components.owner_hosts;
  if (!made_by_views.contains(id)) return {id, std::move(data)};
  const ElementTree& tree = core.tree();
  const std::optional<std::uint32_t> key = tree.find(id);
  if (!key) return {id, std::move(data)};
  constexpr std::uint8_t kContextMenu = event_kind::to_byte(event_kind::EventKind::ContextMenu);
  for (std::uint32_t at = tree.element(*key).parent; at != kNoNode;) {
    const ElementNode& n = tree.element(at);
    if (!made_by_views.contains(n.id) && n.listeners.has(kContextMenu) && !n.hit_excluded) {
      ev::Point moved = *point;
      const std::optional<ev::PointF> origin = node_page_position(core, n.id);
      moved.position = origin ? ev::PointF{point->page_position.x - origin->x, point->page_position.y - origin->y}
                              : point->page_position;
      return {n.id, moved};
    }
    at = n.parent;
  }
  return {id, std::move(data)};
}

}  // namespace qel_core::core::events::event_prep
