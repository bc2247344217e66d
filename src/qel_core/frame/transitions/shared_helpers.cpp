#include "qel_core/frame/transitions/shared_helpers.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "qel_core/tree/paint_records.h"

namespace qel_core::frame::transitions {

namespace vu = records;
using records::NodeId;
using tree::ElementNode;

namespace {

// Transactions with this id are the UI thread's own and never closed here.
constexpr std::uint32_t kForeignTransaction = 0xFFFF'FFFE;

// Whether the element is the root or hangs under it.
bool reaches_root(const state::CoreState& core, std::uint32_t key) {
  const tree::ElementTree& tree = core.tree();
  for (std::uint32_t k = key; k != layout::kNoNode; k = tree.element(k).parent) {
    if (k == core.root_key) return true;
  }
  return false;
}

}  // namespace

std::optional<tree::Rect> window_rect_of(const ElementNode& node) {
  const auto& r = node.window_rect;
  if (std::isnan(r[0]) || std::isnan(r[1]) || std::isnan(r[2]) || std::isnan(r[3])) return std::nullopt;
  return tree::Rect{r[0], r[1], r[2], r[3]};
}

std::vector<NodeId> animate_transform(state::CoreState& core, std::uint32_t key, NodeId id,
                                      const tree::Departure& departure, const tree::Rect& new_rect,
                                      const Timing& timing) {
  tree::ElementTree& tree = core.tree();
  std::vector<vu::ViewUpdate>& updates = tree.view_updates();
  // The element's own look is where the transform goes; it starts from the
  // departed element's, without a transition of its own.
  const std::shared_ptr<const vu::NodeTransform> own = tree::node_transform_record(tree, key);
  auto to = std::make_shared<vu::NodeTransform>(*own);
  auto from = std::make_shared<vu::NodeTransform>(*own);
  if (const vu::NodeTransform* old = departure.transform.get()) {
    from->steps = old->steps;
    from->origin_x = old->origin_x;
    from->origin_y = old->origin_y;
    from->origin_z = old->origin_z;
    from->width = old->width;
    from->height = old->height;
  }
  from->transition.reset();
  to->transition = transform_transition(timing);
  to->animated_property = kTransformProperty;
  std::erase_if(updates, [&](const vu::ViewUpdate& u) {
    const auto* t = u.get_if<vu::SetTransform>();
    return t && t->node == id;
  });
  updates.emplace_back(vu::SetTransform{id, std::move(from)});
  updates.emplace_back(vu::SetTransform{id, std::move(to)});

  // The departed element's view moves along only while the UI thread still
  // has it: its release is in this batch, or it went with its removal.
  const NodeId old_id = departure.id;
  const bool release_queued = std::any_of(updates.begin(), updates.end(), [&](const vu::ViewUpdate& u) {
    const auto* r = u.get_if<vu::ReleaseView>();
    return r && r->node == old_id;
  });
  if (!release_queued) {
    if (std::optional<std::uint32_t> live = tree.find(old_id); live && reaches_root(core, *live)) return {};
    if (old_id != departure.detached_root) return {};
  }
  // The nearest former ancestor that is still in the tree holds the view.
  const tree::AncestorPair* anchor = nullptr;
  for (const tree::AncestorPair& pair : departure.ancestors) {
    if (tree.find(pair.id) == pair.key && reaches_root(core, pair.key)) {
      anchor = &pair;
      break;
    }
  }
  if (anchor == nullptr) return {};
  const std::optional<tree::Rect> old_in_anchor = map_rect_into(core, anchor->key, anchor->id, departure.rect);
  const std::optional<tree::Rect> new_in_anchor = map_rect_into(core, anchor->key, anchor->id, new_rect);
  if (!old_in_anchor || !new_in_anchor) return {};

  // The views of the departed subtree stay until the transition ends.
  std::vector<NodeId> subtree = departure.subtree;
  std::sort(subtree.begin(), subtree.end());
  std::vector<NodeId> withheld;
  std::erase_if(updates, [&](const vu::ViewUpdate& u) {
    if (const auto* r = u.get_if<vu::RemoveView>()) return r->node == old_id;
    if (const auto* r = u.get_if<vu::ReleaseView>()) {
      if (!std::binary_search(subtree.begin(), subtree.end(), r->node)) return false;
      withheld.push_back(r->node);
      return true;
    }
    return false;
  });
  // The group that was open before is opened again after the stand-in's.
  vu::Transaction reopen = plain_transaction();
  for (auto it = updates.rbegin(); it != updates.rend(); ++it) {
    const auto* t = it->get_if<vu::Transaction>();
    if (t && t->id != kForeignTransaction) {
      reopen = *t;
      break;
    }
  }
  const auto frame = [](const tree::Rect& r, NodeId node) { return vu::SetFrame{{r.x, r.y, r.width, r.height}, node}; };
  updates.emplace_back(plain_transaction());
  updates.emplace_back(vu::InsertView{std::nullopt, anchor->id, old_id});
  updates.emplace_back(frame(*old_in_anchor, old_id));
  updates.emplace_back(timed_transaction(timing));
  updates.emplace_back(frame(*new_in_anchor, old_id));
  updates.emplace_back(vu::RemoveView{old_id});
  updates.emplace_back(std::move(reopen));
  return withheld;
}

std::optional<ScreenOrder> screen_order(const state::CoreState& core, std::uint32_t b, std::uint32_t f,
                                        std::uint32_t e) {
  if (e == layout::kNoNode) return ScreenOrder{false, 0, e};
  const tree::ElementTree& tree = core.tree();
  if (!window_rect_of(tree.element(e))) return std::nullopt;
  std::uint32_t screen = layout::kNoNode;
  for (std::uint32_t k = e; k != layout::kNoNode; k = tree.element(k).parent) {
    if (k == b) return std::nullopt;
    if (screen == layout::kNoNode && tree.element(k).node_kind == tree::NodeKind::Screen) screen = k;
  }
  if (screen == layout::kNoNode || f == layout::kNoNode || tree.element(screen).parent != f) {
    return ScreenOrder{false, 0, e};
  }
  const auto& children = tree.element(f).children;
  const auto p = std::find(children.begin(), children.end(), screen);
  const auto q = std::find(children.begin(), children.end(), b);
  if (p == children.end() || q == children.end()) return std::nullopt;
  return ScreenOrder{p < q, static_cast<std::uint64_t>(p - children.begin()), e};
}

std::optional<tree::Rect> map_rect_into(const state::CoreState& core, std::uint32_t e, NodeId id,
                                        const tree::Rect& rect) {
  if (e == layout::kNoNode || e == core.root_key) return rect;
  const tree::ElementTree& tree = core.tree();
  if (!tree.contains(e) || tree.element(e).id != id) return std::nullopt;
  const ElementNode& n = tree.element(e);
  const std::optional<tree::Rect> origin = window_rect_of(n);
  if (!origin) return std::nullopt;
  tree::Rect out{rect.x - origin->x, rect.y - origin->y, rect.width, rect.height};
  const auto& lists = tree.viewports().parent_lists;
  const bool in_parent_viewport =
      n.node_kind == tree::NodeKind::List && std::find(lists.begin(), lists.end(), e) != lists.end();
  if (n.scroll_view() && !in_parent_viewport) {
    const auto [sx, sy] = tree::reported_offset(*n.scroll_view());
    const float zoom = n.scroll_view()->zoom_scale > 0 ? n.scroll_view()->zoom_scale : 1.0f;
    out = {(out.x + sx) / zoom, (out.y + sy) / zoom, out.width / zoom, out.height / zoom};
  }
  return out;
}

std::shared_ptr<tree::HeaderOptions> copy_transition_record(const tree::ScreenRecord& screen) {
  auto options = std::make_shared<tree::HeaderOptions>();
  options->bytes = screen.bytes;
  options->texts = screen.texts;
  options->right_items = screen.right_items;
  options->left_items = screen.left_items;
  options->transition = screen.transition;
  return options;
}

namespace {

// The screen option that names the shared element its zoom transition
// starts from.
constexpr std::size_t kZoomSourceOption = 20;
// The slots a header item takes (left, title, right, the whole header).
constexpr std::uint8_t kHeaderSlots = 4;

// Of two candidate sources, whether `a` beats `b`: one in an earlier
// screen beats one that is not; of two there the nearer screen wins;
// otherwise the smaller key, and on equal keys the later one (`a`).
bool better_source(const ScreenOrder& a, const ScreenOrder& b) {
  if (a.before != b.before) return a.before;
  if (a.before && a.position != b.position) return a.position > b.position;
  return a.key <= b.key;
}

}  // namespace

std::shared_ptr<const tree::HeaderOptions> transition_record(const state::CoreState& core, std::uint32_t key) {
  const tree::ElementTree& tree = core.tree();
  const ElementNode& screen = tree.element(key);
  if (screen.node_kind != tree::NodeKind::Screen || !screen.screen()) return nullptr;
  std::shared_ptr<tree::HeaderOptions> record = copy_transition_record(*screen.screen());
  if (const messages::SharedText& name = screen.screen()->texts[kZoomSourceOption]) {
    std::optional<ScreenOrder> best;
    for (const auto& [entry_key, entry] : tree.shared().names.entries()) {
      if (!entry.name || *entry.name != *name || !tree.contains(entry_key)) continue;
      std::optional<ScreenOrder> order = screen_order(core, key, screen.parent, entry_key);
      if (order && (!best || better_source(*order, *best))) best = order;
    }
    if (best) record->source = tree.element(best->key).id;
  }
  for (std::uint32_t child : screen.children) {
    const ElementNode& item = tree.element(child);
    if (item.parent != key || item.node_kind != tree::NodeKind::HeaderItem || !item.mounted || !item.screen()) continue;
    const std::uint8_t slot = item.screen()->header_slot;
    if (slot < kHeaderSlots) record->header_items[slot] = item.id;
  }
  return record;
}

}  // namespace qel_core::frame::transitions
