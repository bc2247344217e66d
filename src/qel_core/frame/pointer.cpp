#include "qel_core/frame/pointer.h"

#include <algorithm>
#include <utility>

#include "qel_core/events/bubble.h"
#include "qel_core/tree/measure.h"
#include "qel_core/style/utility/compiler.h"

namespace qel_core::frame {

namespace {

using records::EventKind;
using records::NodeId;
using tree::PointerHit;
using tree::PointerState;
namespace ev = records;

constexpr std::uint8_t kEnter = records::to_byte(EventKind::MouseEnter);
constexpr std::uint8_t kLeave = records::to_byte(EventKind::MouseLeave);
constexpr std::uint8_t kMove = records::to_byte(EventKind::MouseMove);

bool contains(const std::vector<NodeId>& ids, NodeId id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// The pointer payload of an event at `position` in the target's box; a query
// without pointer gives zeros, no buttons, a mouse and no modifier.
ev::Mouse pointer_payload(const std::optional<PointerState>& pointer, ev::PointF position) {
  ev::Mouse m;
  if (!pointer) return m;
  m.position = position;
  m.page_position = pointer->page_position;
  m.pressure = pointer->pressure;
  m.tilt_x = pointer->tilt_x;
  m.tilt_y = pointer->tilt_y;
  m.pressed_button = pointer->pressed_button;
  m.button = pointer->button;
  m.pointer_type = pointer->pointer_type;
  m.modifiers = pointer->modifiers;
  return m;
}

// Whether the element takes the pointer event: the script listens to it, it
// anchors a hover overlay, or the core's own code asked for hover (a hover
// need that its classes did not raise).
bool takes_event(const tree::ElementNode& n, std::uint8_t kind) {
  if (n.listeners().has(kind)) return true;
  if ((n.interaction_needs & tree::kNeedHoverAnchor) != 0) return true;
  if ((n.interaction_needs & tree::kNeedHover) == 0) return false;
  const bool styled = n.class_state.classes && (n.class_state.classes->tracked_states & style::utility::kStateHover);
  return !styled;
}

void queue_event(state::CoreState& core, NodeId target, EventKind kind, ev::Mouse payload) {
  core.script_events.push_back({ev::ElementEvent{std::move(payload), target, kind}});
}

// The first non-zero `cursor` style from the innermost hit outwards.
std::uint8_t cursor_under(const tree::ElementTree& tree, const std::vector<PointerHit>& hits) {
  for (const PointerHit& hit : hits) {
    const style::ComputedStyle* s = tree.element(hit.key).computed_style.get();
    if (s && s->cursor != 0) return s->cursor;
  }
  return 0;
}

void answer_query(state::CoreState& core, tree::PointerQuery& query) {
  tree::ElementTree& tree = core.tree();
  state::CoreState::PointerScratch& scratch = core.pointer_scratch;
  std::vector<PointerHit>& hits = scratch.hits;
  hits.clear();
  // 1. The hit test, from the window's root, in its coordinates.
  if (query.pointer) {
    if (const std::optional<std::uint32_t> root = tree.find(query.root)) {
      if (const auto origin = tree::absolute_origin(tree, core.root_key, *root)) {
        const ev::PointF p = query.pointer->page_position;
        (void)tree::hit_test(tree, *root, p.x - (*origin)[0], p.y - (*origin)[1], true, hits);
      }
    }
  }
  // 2. The answer.
  executor::complete_reply(std::move(query.reply), cursor_under(tree, hits));
  // 3. What is hovered: the hit elements whose style follows hover or that
  // listen to the pointer's comings and goings.
  std::erase_if(hits, [&](const PointerHit& hit) {
    const tree::ListenerSet mask = events::node_frame_flags(tree.element(hit.key));
    return !(mask.has(kEnter) || mask.has(kLeave) || mask.has(kMove));
  });
  std::vector<NodeId>& hovered = scratch.hovered;
  hovered.clear();
  for (const PointerHit& hit : hits) hovered.push_back(tree.element(hit.key).id);
  // 4. The exchange: `hovered` takes the old list's place, and the old list
  // is kept in `hovered` (its storage serves the next query).
  auto entry = core.hover_lists.find(query.root);
  if (entry != core.hover_lists.end()) {
    std::swap(entry->second, hovered);
    if (entry->second.empty()) core.hover_lists.erase(entry);
  } else if (!hovered.empty()) {
    core.hover_lists.emplace(query.root, hovered);
    hovered.clear();
  }
  const std::vector<NodeId>& old_list = hovered;
  auto new_list = [&]() -> const std::vector<NodeId>& {
    static const std::vector<NodeId> kNone;
    auto it = core.hover_lists.find(query.root);
    return it == core.hover_lists.end() ? kNone : it->second;
  };
  const std::vector<NodeId>& fresh = new_list();
  tree::classes::Resolver classes = tree.classes();
  // 5 and 6. The elements left, in the old list's order.
  for (NodeId id : old_list) {
    if (contains(fresh, id)) continue;
    const std::optional<std::uint32_t> key = tree.find(id);
    if (!key) continue;
    if (tree.element(*key).class_state.hover == 0) continue;
    classes.set_hover(*key, false);
    if (!takes_event(tree.element(*key), kLeave)) continue;
    ev::PointF position;
    if (query.pointer) {
      if (const auto origin = tree::absolute_origin(tree, core.root_key, *key)) {
        position = {query.pointer->page_position.x - (*origin)[0], query.pointer->page_position.y - (*origin)[1]};
      }
    }
    queue_event(core, id, EventKind::MouseLeave, pointer_payload(query.pointer, position));
  }
  // 7. The elements entered, outermost first.
  for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
    const NodeId id = tree.element(it->key).id;
    if (contains(old_list, id)) continue;
    classes.set_hover(it->key, true);
    if (!takes_event(tree.element(it->key), kEnter)) continue;
    queue_event(core, id, EventKind::MouseEnter, pointer_payload(query.pointer, {it->x, it->y}));
  }
  // 8. The moves, innermost first, to the elements that listen to them.
  for (const PointerHit& hit : hits) {
    const tree::ElementNode& n = tree.element(hit.key);
    if (n.listeners().has(kMove))
      queue_event(core, n.id, EventKind::MouseMove, pointer_payload(query.pointer, {hit.x, hit.y}));
  }
}

}  // namespace

void answer_pointer_queries(state::CoreState& core) {
  if (core.pointer_queries.empty()) return;
  std::vector<tree::PointerQuery> queries = std::move(core.pointer_queries);
  core.pointer_queries.clear();
  for (tree::PointerQuery& query : queries) answer_query(core, query);
  // Queries queued meanwhile wait for the next frame update; the storage
  // goes back when nothing was queued.
  if (core.pointer_queries.empty()) {
    queries.clear();
    core.pointer_queries = std::move(queries);
  }
}

}  // namespace qel_core::frame
