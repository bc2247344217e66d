#include "qel_core/frame/layout.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "qel_core/geometry/snap.h"
#include "qel_core/tree/classes/class_mode.h"
#include "qel_core/tree/cull.h"
#include "qel_core/tree/dirty_bits.h"
#include "qel_core/tree/measure.h"
#include "qel_core/tree/overlay_stack.h"
#include "qel_core/tree/paint_records.h"
#include "qel_core/frame/root_layout.h"
#include "qel_core/frame/flush.h"
#include "qel_core/frame/input_text_block.h"
#include "qel_core/frame/lists/anchoring.h"
#include "qel_core/frame/paint/canvas_paint.h"
#include "qel_core/frame/relations.h"
#include "qel_core/frame/text_block.h"
#include "qel_core/frame/transitions/batch_order.h"
#include "qel_core/tree/focus_ring.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/state/scrollbars.h"
#include "qel_core/state/viewport_lists.h"
#include "qel_core/state/windows.h"
#include "qel_util/panic.h"

namespace qel_core::frame {

using layout::kNoNode;
using tree::ElementNode;
namespace vu = records;
namespace op = messages;

namespace {

constexpr const char* kInputStateMessage = "input state";

void queue_overflow(state::CoreState& core, std::uint32_t key) {
  ElementNode& n = core.tree().element_mut(key);
  if (n.overflow_queued) return;
  n.overflow_queued = true;
  core.overflow_queue.push_back(key);
}

// Resolves the hit-test mode of every element of the regions whose
// pointer-events setting may have changed; a changed mode repaints.
void resolve_pointer_modes(state::CoreState& core) {
  std::vector<std::uint32_t>& queued = core.dispatcher.flags().pointer_events_dirty;
  if (queued.empty()) return;
  tree::ElementTree& tree = core.tree();
  std::vector<std::uint32_t> roots = std::move(queued);
  queued.clear();
  std::erase_if(roots, [&](std::uint32_t k) { return !tree.contains(k); });
  // Each key is replaced by its region root: the outermost `none` ancestor
  // before an ancestor with another mode.
  for (std::uint32_t& k : roots) {
    std::optional<std::uint32_t> candidate;
    for (std::uint32_t a = k; a != kNoNode; a = tree.element(a).parent) {
      const std::uint8_t mode = tree::classes::class_mode(tree.element(a));
      if (mode == tree::classes::kModeNone) {
        candidate = a;
      } else if (mode != tree::classes::kModeNotSet && candidate) {
        break;
      }
    }
    if (candidate) k = *candidate;
  }
  std::sort(roots.begin(), roots.end());
  roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
  struct Item {
    std::uint32_t key;
    std::uint8_t inherited;
    bool covered;
  };
  std::vector<Item> stack;
  for (std::uint32_t root : roots) {
    const std::uint8_t inherited = tree::classes::inherited_class_mode(tree, root);
    // The descendant-mode flags of the region first: the walk below reads
    // them.
    (void)tree::classes::propagate_class_mode(tree, root, inherited);
    stack.push_back({root, inherited, false});
    while (!stack.empty()) {
      const Item item = stack.back();
      stack.pop_back();
      ElementNode& n = tree.element_mut(item.key);
      const std::uint8_t own = tree::classes::class_mode(n);
      const std::uint8_t effective = own != tree::classes::kModeNotSet ? own : item.inherited;
      std::uint8_t resolved = tree::classes::kModeAuto;
      bool covers = false;
      if (effective == tree::classes::kModeNone) {
        if (n.descendant_mode) {
          resolved = tree::classes::kModeBoxNone;
        } else {
          resolved = item.covered ? tree::classes::kModeAuto : tree::classes::kModeNone;
          covers = true;
        }
      } else if (effective == tree::classes::kModeBoxNone || effective == tree::classes::kModeBoxOnly) {
        resolved = own != tree::classes::kModeNotSet ? own : tree::classes::kModeAuto;
      }
      const bool boxed = effective == tree::classes::kModeBoxNone || effective == tree::classes::kModeBoxOnly;
      const std::uint8_t pass_down = boxed ? tree::classes::kModeAuto : effective;
      const bool child_covered =
          item.covered || covers || resolved == tree::classes::kModeNone || resolved == tree::classes::kModeBoxOnly;
      n.in_mode_region = item.covered || (effective != tree::classes::kModeAuto && effective != tree::classes::kModeNotSet) ||
                         (item.inherited != tree::classes::kModeAuto && item.inherited != tree::classes::kModeNotSet);
      if (resolved != n.hit_mode) {
        n.hit_mode = resolved;
        tree.invalidate_node(item.key, tree::dirty::kPaint);
      }
      for (std::uint32_t c : tree.element(item.key).children) {
        if (tree.contains(c) && tree.element(c).parent == item.key) stack.push_back({c, pass_down, child_covered});
      }
    }
  }
}

// A box at (x, y) in the window rounded to device pixels: its rounded
// window position and size.
std::array<float, 4> snapped_rect(float x, float y, float w, float h, float scale) {
  return geometry::snap_window_box(x, y, w, h, scale);
}

bool same_rect(const std::array<float, 4>& a, const std::array<float, 4>& b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

// A scroll view's content size goes to its view whenever its layout gives
// a new one (a list's comes from the list layout, which lays its rows out).
void send_scroll_content_size(state::CoreState& core, std::uint32_t key) {
  ElementNode& n = core.tree().element_mut(key);
  if (!n.scroll_view() || !n.mounted || n.node_kind != tree::NodeKind::Scroll) return;
  const std::optional<qel_layout::AxisPair<float>> size = state::content_size(core, key);
  if (!size) return;
  std::array<float, 2>& sent = n.scroll_view()->sent_content_size;
  if (sent[0] == size->width && sent[1] == size->height) return;
  sent = {size->width, size->height};
  core.tree().queue_content_size(vu::SetContentSize{n.id, size->width, size->height});
}

// The scale pair a commit snaps with: the window's scale on both axes.
std::array<float, 2> commit_scale(const state::CoreState& core) {
  const float scale = core.device_scale > 0 ? core.device_scale : 1.0f;
  return {scale, scale};
}

// Whether a move of `delta` logical units is a whole number of device
// pixels at `scale`, so that every edge below moves by whole pixels and
// snaps as before.
bool whole_pixel_move(float delta, float scale) {
  const double pixels = static_cast<double>(delta) * static_cast<double>(scale);
  return std::isfinite(pixels) && pixels == std::round(pixels);
}

// The children a commit walks: those laid out in the element's own layout
// flow. Inline pieces of a text and subtrees laid out on their own (which
// place themselves) are left out.
// Whether `c` is one of them for the element `key` (`n`).
bool is_flow_child(const tree::ElementTree& tree, std::uint32_t key, const ElementNode& n, std::uint32_t c) {
  const ElementNode* child = tree.contains(c) ? &tree.element(c) : nullptr;
  if (!child || child->parent != key || child->inline_text || !child->layout) return false;
  return tree.layout_tree().node(*child->layout).parent == *n.layout;
}

template <class Visit>
void for_each_flow_child(tree::ElementTree& tree, std::uint32_t key, Visit&& visit) {
  const ElementNode& n = tree.element(key);
  if (!n.layout) return;
  for (std::uint32_t c : n.children) {
    if (is_flow_child(tree, key, n, c)) visit(c);
  }
}

// A subtree whose parent moved by whole device pixels keeps its frames:
// only the window boxes and the stored parent positions move with it.
void shift_committed_subtree(tree::ElementTree& tree, std::uint32_t top, float dx, float dy, float sx, float sy) {
  std::vector<std::uint32_t> stack{top};
  while (!stack.empty()) {
    const std::uint32_t key = stack.back();
    stack.pop_back();
    ElementNode& n = tree.element_mut(key);
    n.window_rect[0] += sx;
    n.window_rect[1] += sy;
    if (n.committed_parent.back_x != ElementNode::kNoCommittedParent) {
      n.committed_parent.x += dx;
      n.committed_parent.y += dy;
    }
    for_each_flow_child(tree, key, [&](std::uint32_t c) { stack.push_back(c); });
  }
}

// A text input's content box, from its frame and its laid-out borders and
// paddings; sent when it differs from the one sent last. The UI side
// places the field's text in it.
void commit_content_box(state::CoreState& core, std::uint32_t key, const std::array<float, 4>& box) {
  ElementNode& n = core.tree().element_mut(key);
  if (!n.input()) qel_util::invariant_stop(kInputStateMessage);
  if (n.input()->content_box == box) return;
  n.input()->content_box = box;
  core.view_updates().emplace_back(vu::SetTextInputState{n.id, {box[0], box[1], box[2], box[3]}});
}

std::array<float, 4> content_box_of(const qel_layout::LayoutResult& r, float width, float height) {
  const float left = r.border.left + r.padding.left;
  const float top = r.border.top + r.padding.top;
  const float across = left + r.border.right + r.padding.right;
  const float down = top + r.border.bottom + r.padding.bottom;
  return {left, top, std::max(width - across, 0.0f), std::max(height - down, 0.0f)};
}

// A focused element's ring that an ancestor would clip is drawn inside its
// box: a new frame, its own or an ancestor's, may move it in or out, and
// the paint record goes again when it did. An element shows its ring only
// while it is focused or holds the focus, so others cost a flag test.
void refit_focus_ring(state::CoreState& core, std::uint32_t key) {
  tree::ElementTree& tree = core.tree();
  const ElementNode& n = tree.element(key);
  if (!n.mounted || (!n.ring_inside && !tree::ring_shown(n))) return;
  const bool was_inside = n.ring_inside;
  std::shared_ptr<const vu::NodePaint> paint = transitions::paint_record_with_reading_order(tree, key);
  const ElementNode& fitted = tree.element(key);
  if (fitted.ring_inside != was_inside) core.view_updates().emplace_back(vu::SetPaint{fitted.id, std::move(paint)});
}

// In terminal layout a bordered element draws the border sides its layout
// kept (a frame round a single line is dropped, say); the paint goes again
// when they change.
void commit_terminal_border_sides(state::CoreState& core, std::uint32_t key, const qel_layout::LayoutResult& r) {
  tree::ElementTree& tree = core.tree();
  const ElementNode& n = tree.element(key);
  std::uint8_t sides = tree::kAllBorderSides;
  const style::ComputedStyle* s = n.computed_style.get();
  if (tree.layout_tree().terminal() && s &&
      std::any_of(s->border_widths.begin(), s->border_widths.end(), [](float w) { return w > 0; })) {
    sides = (r.border.top > 0 ? 1 : 0) | (r.border.right > 0 ? 2 : 0) | (r.border.bottom > 0 ? 4 : 0) |
            (r.border.left > 0 ? 8 : 0);
  }
  if (sides == tree::node_extra_or_default(n).terminal_border_sides) return;
  tree::node_extra_mut(tree.element_mut(key)).terminal_border_sides = sides;
  if (n.mounted) {
    core.view_updates().emplace_back(vu::SetPaint{n.id, transitions::paint_record_with_reading_order(tree, key)});
  }
}

// The frame work of one element: its window box, the frame in its parent's
// view (a list's rows are placed by the list pass), what depends on its
// size, and for a text input its content box. Answers the position its
// children are placed against (`child_position`), from the same rounding.
geometry::ParentOrigin commit_node(state::CoreState& core, std::uint32_t key, const qel_layout::LayoutResult& r,
                                   float x, float y, const std::array<float, 2>& scale) {
  tree::ElementTree& tree = core.tree();
  ElementNode& n = tree.element_mut(key);
  // Each edge is snapped from the unsnapped window position, so that
  // rounding never adds up down the tree.
  const geometry::SnappedWindowBox snapped =
      geometry::snap_window_box_with_carries(x, y, r.size.width, r.size.height, scale[0]);
  const std::array<float, 4>& window = snapped.box;
  const bool resized = window[2] != n.window_rect[2] || window[3] != n.window_rect[3];
  n.window_rect = window;
  // A translation by a fraction of the size reaches as far as the size.
  if (resized && tree::has_fraction_step(n)) tree::update_node_visibility(tree, key);
  const ElementNode& parent = tree.element(n.parent);
  if (parent.node_kind != tree::NodeKind::List) {
    set_node_frame(core, key,
                   {window[0] - parent.window_rect[0], window[1] - parent.window_rect[1], window[2], window[3]});
  }
  send_scroll_content_size(core, key);
  if (n.node_kind == tree::NodeKind::Input && n.mounted) {
    const std::array<float, 4> box = content_box_of(r, window[2], window[3]);
    commit_content_box(core, key, box);
    if (n.listeners().has(records::to_byte(records::EventKind::ContentSizeChange))) {
      report_content_size(core, key, box[2]);
    }
  }
  commit_terminal_border_sides(core, key, r);
  refit_focus_ring(core, key);
  if (scale[1] != scale[0]) return child_position(x, y, r.size.width, r.size.height, scale);
  return {x, y, snapped.carry_x, snapped.carry_y};
}

// A hidden element (display none, or below one) has the empty frame at its
// parent's origin, and no parent position stored: showing it commits it in
// full.
void commit_hidden(state::CoreState& core, std::uint32_t key) {
  tree::ElementTree& tree = core.tree();
  ElementNode& n = tree.element_mut(key);
  tree.layout_tree().node_mut(*n.layout).changed = false;
  n.committed_parent.back_x = n.committed_parent.back_y = ElementNode::kNoCommittedParent;
  const ElementNode& parent = tree.element(n.parent);
  n.window_rect = {parent.window_rect[0], parent.window_rect[1], 0, 0};
  if (parent.node_kind != tree::NodeKind::List) set_node_frame(core, key, {0, 0, 0, 0});
  if (n.node_kind == tree::NodeKind::Input && n.mounted && n.input() && n.input()->content_box &&
      *n.input()->content_box != std::array<float, 4>{0, 0, 0, 0}) {
    commit_content_box(core, key, {0, 0, 0, 0});
  }
}

}  // namespace

geometry::ParentOrigin child_position(float x, float y, float width, float height, const std::array<float, 2>& scale) {
  return {x, y, geometry::near_edge_carry(x, x + width, scale[0]), geometry::near_edge_carry(y, y + height, scale[1])};
}

namespace {

// `geometry_unchanged` for an element with a layout node, both at hand.
bool committed_geometry_holds(const ElementNode& n, const layout::LayoutNode& ln, const geometry::ParentOrigin& parent,
                              const std::array<float, 2>& scale) {
  if (ln.changed) return false;
  const geometry::ParentOrigin& stored = n.committed_parent;
  if (stored.back_x == ElementNode::kNoCommittedParent || stored.back_y == ElementNode::kNoCommittedParent) {
    return false;
  }
  // A mounted text input that never sent its content box sends it now.
  if (n.node_kind == tree::NodeKind::Input && n.mounted && n.input() && !n.input()->content_box) return false;
  if (stored.back_x != parent.back_x || stored.back_y != parent.back_y) return false;
  if (n.committed_scale != scale) return false;
  return whole_pixel_move(parent.x - stored.x, scale[0]) && whole_pixel_move(parent.y - stored.y, scale[1]);
}

}  // namespace

bool geometry_unchanged(const tree::ElementTree& tree, std::uint32_t key, const geometry::ParentOrigin& parent,
                        const std::array<float, 2>& scale) {
  const ElementNode& n = tree.element(key);
  return n.layout && committed_geometry_holds(n, tree.layout_tree().node(*n.layout), parent, scale);
}

namespace {

struct CommitItem {
  std::uint32_t key;
  bool hidden;
  geometry::ParentOrigin parent;
  // The element whose child this is, when the walk is still to check that
  // it is one of its flow children (`is_flow_child`); kNoNode for an item
  // the walk starts from.
  std::uint32_t of = kNoNode;
};

// The commit walk's stack keeps its storage from one walk to the next on
// the engine's thread: a wide row puts every child on it at once, and
// growing it afresh each frame faults its pages in again. A walk started
// while another runs takes a stack of its own.
struct CommitStack {
  std::vector<CommitItem> items;
  CommitStack() : items(std::exchange(spare(), {})) {}
  ~CommitStack() {
    items.clear();
    if (items.capacity() > spare().capacity()) spare() = std::move(items);
  }
  CommitStack(const CommitStack&) = delete;
  CommitStack& operator=(const CommitStack&) = delete;
  static std::vector<CommitItem>& spare() {
    thread_local std::vector<CommitItem> kept;
    return kept;
  }
};

// A node with this many children makes room for their updates at once.
constexpr std::size_t kRoomForUpdatesFrom = 256;

// Room in the update queue for the updates of `count` more children, so
// that a wide row's thousands of moves do not regrow (and move) the queue
// a dozen times over.
void make_room_for_updates(state::CoreState& core, std::size_t count) {
  std::vector<records::ViewUpdate>& updates = core.view_updates();
  if (updates.capacity() - updates.size() < count) {
    updates.reserve(std::max(updates.size() + count, 2 * updates.capacity()));
  }
}

// Puts the children of an element with a layout on the walk's stack, last
// first, so that they are committed in tree order (the order their
// updates go out in). Whether each is a flow child is checked as it is
// taken, when its records are read anyway: a wide row's children are then
// read once, not once here and again when taken after the whole row went
// on the stack. Answers how many went on.
std::size_t push_children(const tree::ElementTree& tree, std::vector<CommitItem>& stack, std::uint32_t key,
                          bool hidden, const geometry::ParentOrigin& origin) {
  const ElementNode& n = tree.element(key);
  if (!n.layout) return 0;
  const auto& children = n.children;
  if (stack.capacity() - stack.size() < children.size()) {
    stack.reserve(std::max(stack.size() + children.size(), 2 * stack.capacity()));
  }
  for (auto c = children.rbegin(); c != children.rend(); ++c) stack.push_back({*c, hidden, origin, key});
  return children.size();
}

// The commit walk over the queued elements and what lies below them.
void run_commit(state::CoreState& core, std::vector<CommitItem>& stack) {
  tree::ElementTree& tree = core.tree();
  layout::LayoutTree& layout = tree.layout_tree();
  const std::array<float, 2> scale = commit_scale(core);
  using Item = CommitItem;
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    if (item.of != kNoNode && !is_flow_child(tree, item.of, tree.element(item.of), item.key)) continue;
    if (!tree.contains(item.key)) qel_util::invariant_stop(layout::kInvalidKey);
    ElementNode& n = tree.element_mut(item.key);
    if (!n.layout) continue;
    // Slab values stay put, so the node is looked up once for the item.
    layout::LayoutNode& ln = layout.node_mut(*n.layout);
    const bool hide = item.hidden || (ln.style && layout::displays_none(ln.style->layout));
    if (hide) {
      commit_hidden(core, item.key);
      push_children(tree, stack, item.key, true, item.parent);
      continue;
    }
    if (committed_geometry_holds(n, ln, item.parent, scale)) {
      const geometry::ParentOrigin stored = n.committed_parent;
      const float dx = item.parent.x - stored.x, dy = item.parent.y - stored.y;
      if (dx != 0 || dy != 0) {
        // The whole pixels the window boxes move by.
        const float sx = static_cast<float>(std::round(static_cast<double>(dx) * scale[0]) / scale[0]);
        const float sy = static_cast<float>(std::round(static_cast<double>(dy) * scale[1]) / scale[1]);
        shift_committed_subtree(tree, item.key, dx, dy, sx, sy);
      }
      n.committed_parent = item.parent;
      continue;
    }
    ln.changed = false;
    const qel_layout::LayoutResult r = ln.result();
    const float x = item.parent.x + r.x;
    const float y = item.parent.y + r.y;
    const geometry::ParentOrigin below = commit_node(core, item.key, r, x, y, scale);
    ElementNode& committed = tree.element_mut(item.key);
    committed.committed_parent = item.parent;
    committed.committed_scale = scale;
    if (const std::size_t pushed = push_children(tree, stack, item.key, false, below); pushed >= kRoomForUpdatesFrom) {
      make_room_for_updates(core, pushed);
    }
  }
}

// Commits the flow children of an element placed at `position`.
void commit_children(state::CoreState& core, std::uint32_t key, const geometry::ParentOrigin& position) {
  CommitStack stack;
  if (push_children(core.tree(), stack.items, key, false, position) >= kRoomForUpdatesFrom) {
    make_room_for_updates(core, stack.items.size());
  }
  run_commit(core, stack.items);
}

}  // namespace

void commit_geometry(state::CoreState& core, std::uint32_t key, bool hidden, const geometry::ParentOrigin& position) {
  CommitStack stack;
  stack.items.push_back({key, hidden, position});
  run_commit(core, stack.items);
}

namespace {

void refresh_geometry(state::CoreState& core) {
  tree::ElementTree& tree = core.tree();
  ElementNode& root = tree.element_mut(core.root_key);
  if (!root.layout) qel_util::invariant_stop(layout::kRootLayout);
  layout::LayoutNode& root_node = tree.layout_tree().node_mut(*root.layout);
  if (!root_node.changed) return;
  root_node.changed = false;
  const float scale = core.device_scale > 0 ? core.device_scale : 1.0f;
  const layout::PlacedBox& rl = root_node.layout;
  const std::array<float, 4> window = snapped_rect(rl.x, rl.y, rl.size.width, rl.size.height, scale);
  root.window_rect = window;
  // The root's frame is its box in the window: hit tests start there.
  set_node_frame(core, core.root_key, window);
  commit_children(core, core.root_key, child_position(rl.x, rl.y, rl.size.width, rl.size.height, commit_scale(core)));
}

// During a live resize, text is laid out again only near the window: a
// new layout epoch becomes the resize generation (so every shown text
// layout is older), and a text block that the resize held back and that
// lies within one window size of the window (from -W to 2W across, -H to
// 2H down; a subtree entirely outside is not visited) is laid out once
// more and listed for the text measuring, which lays its lines out. While
// no block is held back the walk is skipped: a page of many elements and
// few texts would visit them all at each step of the resize for nothing.
void wake_lazy_regions(state::CoreState& core) {
  core.layout_epoch = state::next_layout_epoch(core.layout_epoch);
  core.resize_generation = core.layout_epoch;
  if (core.held_back_texts == 0) return;
  const float width = core.window_size[0];
  const float height = core.window_size[1];
  tree::ElementTree& tree = core.tree();
  layout::LayoutTree& layout = tree.layout_tree();
  struct Item {
    std::uint32_t key;
    float x, y;  // the parent's content origin in the window
  };
  std::vector<Item> stack{{core.root_key, 0, 0}};
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    if (!tree.contains(item.key)) qel_util::invariant_stop(layout::kInvalidKey);
    ElementNode& n = tree.element_mut(item.key);
    float x = item.x, y = item.y;
    if (!std::isnan(n.frame[0])) {
      x += n.frame[0];
      y += n.frame[1];
    }
    const float w = n.frame[2], h = n.frame[3];
    if (w > 0 && h > 0 && (x > 2 * width || x + w < -width || y > 2 * height || y + h < -height)) continue;
    float cx = x, cy = y;
    if (n.scroll_view() && n.scroll_view()->position_valid) {
      cx -= n.scroll_view()->reported_x;
      cy -= n.scroll_view()->reported_y;
    }
    for (std::uint32_t c : n.children) {
      if (!tree.contains(c) || tree.element(c).parent != item.key) continue;
      // A placed layer stands in its window's box.
      if (const std::optional<records::NodeId> host = tree::layer_view_parent(tree, c)) {
        const std::array<float, 4>& box = tree.element(*tree.find(*host)).window_rect;
        stack.push_back({c, box[0], box[1]});
      } else {
        stack.push_back({c, cx, cy});
      }
    }
    if (!n.layout) continue;
    layout::TextContext* block = layout::text_context(layout, *n.layout);
    if (!block) continue;
    if (!std::exchange(block->stale, false)) continue;
    if (core.held_back_texts > 0) --core.held_back_texts;
    layout.mark_dirty(*n.layout);
    if (!n.revealed_queued) {
      n.revealed_queued = true;
      core.revealed.push_back(item.key);
    }
  }
}

}  // namespace

geometry::ParentOrigin snapped_position(const state::CoreState& core, std::uint32_t key) {
  const tree::ElementTree& tree = core.tree();
  const ElementNode& n = tree.element(key);
  const geometry::ParentOrigin& stored = n.committed_parent;
  if (n.layout && stored.back_x != ElementNode::kNoCommittedParent &&
      stored.back_y != ElementNode::kNoCommittedParent) {
    // Where the commit walk put it: its parent's unsnapped position plus
    // its layout location, with the carries of its own two edges.
    const layout::PlacedBox& r = tree.layout_tree().node(*n.layout).layout;
    return child_position(stored.x + r.x, stored.y + r.y, r.size.width, r.size.height, n.committed_scale);
  }
  // Placed by its caller on whole device pixels.
  return {n.window_rect[0], n.window_rect[1], 0, 0};
}

void refresh_children_geometry(state::CoreState& core, std::uint32_t key) {
  const ElementNode& n = core.tree().element(key);
  // The element was placed by its caller on whole device pixels.
  commit_children(core, key, {n.window_rect[0], n.window_rect[1], 0, 0});
}

void recommit_children(state::CoreState& core, std::uint32_t key) {
  commit_children(core, key, snapped_position(core, key));
}


void set_node_frame(state::CoreState& core, std::uint32_t key, const std::array<float, 4>& frame) {
  ElementNode& n = core.tree().element_mut(key);
  if (same_rect(frame, n.frame)) return;
  // A text whose box changed size lays its lines out again in this frame's
  // text measuring (which reuses them when the width allows).
  if (n.node_kind == tree::NodeKind::Text && n.mounted && (frame[2] != n.frame[2] || frame[3] != n.frame[3]) &&
      !n.text_layout_queued) {
    n.text_layout_queued = true;
    core.text_layout_queue.push_back(key);
  }
  const bool resized = frame[2] != n.frame[2] || frame[3] != n.frame[3];
  const bool moved = frame[0] != n.frame[0] || frame[1] != n.frame[1];
  n.frame = frame;
  ++core.geometry_generation;
  // The script's onLayout handler hears every new frame, mounted or not.
  if (n.listeners().has(records::to_byte(records::EventKind::Layout))) {
    core.dispatcher.push_layout_event(n.id, records::RectF{frame[0], frame[1], frame[2], frame[3]});
  }
  if (n.mounted) {
    // A childless element without an extent keeps none at any frame (its
    // own box is within the slack), so only its parent looks again.
    if (!n.children.empty() || (n.extra && n.extra->overflow)) queue_overflow(core, key);
    if (n.parent != kNoNode) queue_overflow(core, n.parent);
  }
  if (!core.dispatcher.follow().list.empty()) core.follow_dirty = true;
  tree::CommitMarks& marks = core.tree().commit_marks();
  marks.traversal_order_dirty = true;
  if (!marks.layout_animations.empty()) marks.moved_elements.push_back(key);
  // The children it shows in perspective are seen from its centre, which a
  // new size moves.
  if (resized && tree::perspective_of(n)) {
    for (std::uint32_t c : n.children) {
      const ElementNode* child = core.tree().contains(c) ? &core.tree().element(c) : nullptr;
      if (child && child->parent == key && child->mounted && tree::under_parent_perspective(core.tree(), c)) {
        core.view_updates().emplace_back(vu::SetTransform{child->id, tree::node_transform_record(core.tree(), c)});
      }
    }
  }
  if (!n.mounted || key == core.root_key) return;
  if (resized && n.node_kind == tree::NodeKind::Canvas) frame::paint::canvas_resized(core, key);
  core.view_updates().emplace_back(vu::SetFrame{{frame[0], frame[1], frame[2], frame[3]}, n.id});
  // Its transform record carries translations by a fraction of its size in
  // pixels, and in its parent's perspective its place against the parent's
  // centre: a new size, or a move there, sends the record again.
  if ((resized && tree::has_fraction_step(n)) ||
      ((resized || moved) && tree::under_parent_perspective(core.tree(), key))) {
    core.view_updates().emplace_back(vu::SetTransform{n.id, tree::node_transform_record(core.tree(), key)});
  }
}

void layout_stage(state::CoreState& core) {
  resolve_pointer_modes(core);
  if (!core.dispatcher.relations().empty()) refresh_relations(core);
  flush_dirty_nodes(core);
  layout::LayoutTree& layout = core.tree().layout_tree();
  commands::FrameFlags& flags = core.dispatcher.flags();
  const bool relayout = core.layout_needed || flags.relayout_needed || !layout.relayout_roots().empty();
  // Anchors before anything moves, when a layout here or of the root may
  // change sizes above what a scroll view shows (a tree change, a new
  // estimate, a scroll that asked for them): without a layout nothing
  // moves and the reported offsets stay as they are.
  const ElementNode& root = core.tree().element(core.root_key);
  if (relayout || (root.layout && frame::lacks_final_layout(layout, *root.layout))) {
    core.anchors_requested = false;
    frame::lists::capture_scroll_anchors(core);
  }
  if (!relayout) return;
  core.layout_needed = false;
  flags.relayout_needed = false;
  ++core.geometry_generation;
  if (core.live_resize == 1) wake_lazy_regions(core);
  TextMeasure measure(core.text_system.get(), text_rounding(core));
  // Boundaries whose change stays inside them are laid out alone; a change
  // that travels up clears the caches to the root, whose pass follows.
  (void)layout.relayout_queued_roots(&measure);
}

void layout_scroll_bars(state::CoreState& core) {
  if (core.scroll_bar_hosts.empty()) return;
  tree::ElementTree& tree = core.tree();
  layout::LayoutTree& layout = tree.layout_tree();
  // Views gone (or reused by another element), and inputs whose bar was
  // dropped, leave the list.
  std::erase_if(core.scroll_bar_hosts,
                [&](std::uint32_t host) { return !tree.contains(host) || !state::builtin_bar_of(tree.element(host)); });
  for (std::uint32_t host : core.scroll_bar_hosts) {
    const ElementNode& view = tree.element(host);
    const std::optional<std::uint32_t> bar_key = tree.find(*state::builtin_bar_of(view));
    if (!bar_key || !tree.element(*bar_key).layout) continue;
    const float width = view.window_rect[2];
    const float height = view.window_rect[3];
    if (std::isnan(width) || std::isnan(height) || !view.mounted) continue;
    // A text input's bar stands beside it, over its whole box: its insets
    // are its own paddings, not the bar's.
    const bool beside = !view.scroll_view();
    std::array<float, 4> insets{0, 0, 0, 0};  // top, right, bottom, left
    if (!beside) insets = view.scroll_view()->bar_insets;
    for (float& inset : insets) inset = std::max(inset, 0.0f);
    const float bar_width = std::max(0.0f, width - insets[3] - insets[1]);
    const float bar_height = std::max(0.0f, height - insets[0] - insets[2]);
    const layout::NodeKey node = *tree.element(*bar_key).layout;
    const layout::LayoutStyleRecord& current = *layout.node(node).style;
    const qel_layout::AxisPair<qel_layout::Length> size{qel_layout::Length::px(bar_width),
                                                        qel_layout::Length::px(bar_height)};
    const qel_layout::Position in_flow = qel_layout::LayoutStyle{}.position;
    bool changed = false;
    if (!(current.layout.size == size) || current.layout.position != in_flow) {
      layout::LayoutStyleRecord sized = current;
      sized.layout.size = size;
      sized.layout.position = in_flow;
      layout.set_style(node, sized);
      changed = true;
    }
    // A part of the bar laid out alone this turn (a relayout boundary that
    // content mounted into) marks the bar changed: its subtree is committed
    // again, or that content never gets its frames.
    const layout::LayoutNode& stored = layout.node(node);
    // An input's bar follows the input's frame among their siblings.
    const bool follows = !beside || same_rect(tree.element(*bar_key).frame, view.frame);
    if (!changed && !stored.changed && stored.layout.x == insets[3] && stored.layout.y == insets[0] &&
        !frame::lacks_final_layout(layout, node) && follows)
      continue;
    TextMeasure measure(core.text_system.get(), text_rounding(core));
    layout.layout_root(&measure, node, qel_layout::AvailableSpace::definite(bar_width),
                       qel_layout::AvailableSpace::definite(bar_height));
    layout::LayoutNode& laid_out = layout.node_mut(node);
    laid_out.layout.x = insets[3];
    laid_out.layout.y = insets[0];
    // The bar's frame in its view, then its subtree from its window box.
    const float scale = core.device_scale > 0 ? core.device_scale : 1.0f;
    const std::array<float, 4> window =
        snapped_rect(view.window_rect[0] + insets[3], view.window_rect[1] + insets[0], bar_width, bar_height, scale);
    tree.element_mut(*bar_key).window_rect = window;
    if (beside) {
      set_node_frame(core, *bar_key, view.frame);
    } else {
      set_node_frame(core, *bar_key,
                     {window[0] - view.window_rect[0], window[1] - view.window_rect[1], window[2], window[3]});
    }
    laid_out.changed = false;
    refresh_children_geometry(core, *bar_key);
  }
}

std::uint8_t size_to_content_mode(const state::CoreState& core) {
  const auto it = core.windows.find(records::kRootNode);
  if (it == core.windows.end()) return style::kSizeToContentNone;
  const state::WindowRecord& window = it->second;
  const std::uint8_t mode =
      window.size_to_content_override != style::kKeywordNotGiven ? window.size_to_content_override
                                                                  : window.size_to_content;
  return mode <= style::kSizeToContentHeight ? mode : style::kSizeToContentNone;
}

void send_content_size(state::CoreState& core) {
  const auto it = core.windows.find(records::kRootNode);
  if (it == core.windows.end()) return;
  state::WindowRecord& window = it->second;
  const std::uint8_t mode = size_to_content_mode(core);
  if (mode == style::kSizeToContentNone) {
    window.content_size_sent = false;
    return;
  }
  const tree::ElementTree& tree = core.tree();
  const layout::PlacedBox& laid_out = tree.layout_tree().node(*tree.element(core.root_key).layout).layout;
  const float width = std::ceil(laid_out.size.width);
  const float height = std::ceil(laid_out.size.height);
  if (window.content_size_sent && window.sent_width == width && window.sent_height == height) return;
  window.content_size_sent = true;
  window.sent_width = width;
  window.sent_height = height;
  op::WindowCommand request{.form = op::kWindowRequestForm, .inner = op::kSetContentSize};
  if (mode != style::kSizeToContentHeight) request.content_width = width;
  if (mode != style::kSizeToContentWidth) request.content_height = height;
  core.dispatcher.view_commands().push_back(
      op::ViewCommand{op::ViewCommandKind::Desktop, records::kRootNode, std::move(request)});
}

void root_layout(state::CoreState& core) {
  tree::ElementTree& tree = core.tree();
  const ElementNode& root = tree.element(core.root_key);
  if (!root.layout) qel_util::invariant_stop(layout::kRootLayout);
  layout::LayoutTree& layout = tree.layout_tree();
  // The root is the window's content: whatever its style says, its size is
  // the window's (a changed size or style clears its cache), except along
  // an axis the window sizes to its content, where the root takes the size
  // of what it holds and the window follows.
  const std::uint8_t mode = size_to_content_mode(core);
  const bool content_width = mode == style::kSizeToContentBoth || mode == style::kSizeToContentWidth;
  const bool content_height = mode == style::kSizeToContentBoth || mode == style::kSizeToContentHeight;
  const qel_layout::AxisPair<qel_layout::Length> window{
      content_width ? qel_layout::Length::automatic() : qel_layout::Length::px(core.window_size[0]),
      content_height ? qel_layout::Length::automatic() : qel_layout::Length::px(core.window_size[1])};
  const layout::LayoutStyleRecord& current = *layout.node(*root.layout).style;
  if (!(current.layout.size == window)) {
    layout::LayoutStyleRecord sized = current;
    sized.layout.size = window;
    layout.set_style(*root.layout, sized);
  }
  core.root_bottom = core.window_size[1];
  if (frame::lacks_final_layout(layout, *root.layout)) {
    TextMeasure measure(core.text_system.get(), text_rounding(core));
    layout.layout_root(&measure, *root.layout,
                       content_width ? qel_layout::AvailableSpace::max_content()
                                     : qel_layout::AvailableSpace::definite(core.window_size[0]),
                       content_height ? qel_layout::AvailableSpace::max_content()
                                      : qel_layout::AvailableSpace::definite(core.window_size[1]));
    send_content_size(core);
  }
  refresh_geometry(core);
}

void place_layer_root(state::CoreState& core, std::uint32_t key, bool laid_out) {
  tree::ElementTree& tree = core.tree();
  const ElementNode& n = tree.element(key);
  if (!n.layout) return;
  layout::LayoutTree& layout = tree.layout_tree();
  const layout::NodeKey node = *n.layout;
  // A screen sits in its stack's box; the others are presented by the UI
  // thread on their own, at their own origin.
  float x = 0, y = 0;
  if (n.node_kind == tree::NodeKind::Screen) {
    const ElementNode& stack = tree.element(n.parent);
    if (!std::isnan(stack.window_rect[0])) {
      x = stack.window_rect[0];
      y = stack.window_rect[1];
    }
  }
  const float scale = core.device_scale > 0 ? core.device_scale : 1.0f;
  // NaN never equals: a root never placed is placed.
  const bool in_place = n.window_rect[0] == snap_to_device(x, scale) && n.window_rect[1] == snap_to_device(y, scale);
  if (!laid_out && in_place) return;
  layout::LayoutNode& placed_layout = layout.node_mut(node);
  placed_layout.changed = false;
  const layout::PlacedBox& r = placed_layout.layout;
  ElementNode& placed = tree.element_mut(key);
  placed.window_rect = snapped_rect(x, y, r.size.width, r.size.height, scale);
  const std::array<float, 4> window = placed.window_rect;
  set_node_frame(core, key, {window[0] - x, window[1] - y, window[2], window[3]});
  refresh_children_geometry(core, key);
}

void update_content_bounds(state::CoreState& core) {
  std::vector<std::uint32_t>& dirty = core.tree().commit_marks().bounds_dirty;
  if (dirty.empty()) return;
  std::vector<std::uint32_t> keys = std::move(dirty);
  dirty.clear();
  tree::ElementTree& tree = core.tree();
  for (std::uint32_t key : keys) {
    if (tree.contains(key) && tree.element(key).mounted) queue_overflow(core, key);
  }
  update_overflow_extents(core);
  // The storage is kept for the next frame's.
  keys.clear();
  if (dirty.empty()) dirty = std::move(keys);
}

void update_overflow_extents(state::CoreState& core) {
  std::vector<std::uint32_t>& queue = core.overflow_queue;
  tree::ElementTree& tree = core.tree();
  // A changed extent changes its parent's: the parent is looked at again,
  // so every element ends with the extent of its settled children.
  while (!queue.empty()) {
    const std::uint32_t key = queue.back();
    queue.pop_back();
    if (!tree.contains(key)) continue;
    tree.element_mut(key).overflow_queued = false;
    if (!tree::overflow_extent(tree, key)) continue;
    const std::uint32_t parent = tree.element(key).parent;
    if (parent != kNoNode && tree.contains(parent)) queue_overflow(core, parent);
  }
}

}  // namespace qel_core::frame
