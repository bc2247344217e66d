// Mounting: which elements have views on the UI thread, and the view
// updates that make, insert, take out and release them.
//
// Every element under the root is mounted unless the cull pass took it out
// of its scroll view (then its views are released and its subtree waits,
// culled, until the pass mounts it again with new views): inserting a
// subtree under a mounted parent mounts it at once, each element getting
// CreateView once (before its first InsertView) and InsertView into its
// parent's view. A parent's views stand in paint order: ascending by
// stacking (z-order, then a layer of its own after a plain one), ties in
// tree order. A whole subtree appends its children's views in that order;
// a child mounted later names the sibling whose view it goes before (its
// anchor), found among the parent's stacked children and, for the normal
// order, among the children up to the parent's placed count. Detaching a
// mounted element takes its view out of its parent's (RemoveView) and
// unmounts the subtree, whose views stay inside it on the UI thread; removing an element that had a view releases it
// (ReleaseView). Text elements mount their attachments when their text
// block is rebuilt; their other children are spans of their text and get
// no view. The root's view is the window's and is never made or inserted
// here.
#include <algorithm>
#include <limits>

#include "qel_core/tree/cull.h"
#include "qel_core/tree/element_tree.h"
#include "qel_core/tree/dirty_bits.h"
#include "qel_core/tree/native_values.h"
#include "qel_core/tree/overlay.h"
#include "qel_core/tree/overlay_stack.h"
#include "qel_core/tree/paragraph_continuation.h"
#include "qel_util/page_warmer.h"

namespace qel_core::tree {

namespace vu = records;

std::string_view node_kind_name(NodeKind kind) {
  switch (kind) {
    case NodeKind::View: return "View";
    case NodeKind::Text:
    case NodeKind::TextNode: return "Text";
    case NodeKind::Image: return "Image";
    case NodeKind::Scroll: return "Scroll";
    case NodeKind::List: return "List";
    case NodeKind::Cell: return "Cell";
    case NodeKind::Input: return "Input";
    case NodeKind::Stack: return "Stack";
    case NodeKind::Screen: return "Screen";
    case NodeKind::Modal: return "Modal";
    case NodeKind::HeaderItem: return "HeaderItem";
    case NodeKind::InputAccessory: return "InputAccessory";
    case NodeKind::Canvas: return "Canvas";
    case NodeKind::WebView: return "WebView";
    case NodeKind::Video: return "Video";
    case NodeKind::Native: return "Native";
    case NodeKind::Overlay: return "Overlay";
    case NodeKind::Shader: return "Shader";
    case NodeKind::GpuView: return "GpuView";
  }
  return "element";
}

vu::ViewKind view_kind_of(NodeKind kind) {
  switch (kind) {
    case NodeKind::Text:
    case NodeKind::TextNode: return vu::ViewKind::Text;
    case NodeKind::Image: return vu::ViewKind::Image;
    case NodeKind::Scroll:
    case NodeKind::List: return vu::ViewKind::Scroll;
    case NodeKind::Input: return vu::ViewKind::Input;
    case NodeKind::Stack: return vu::ViewKind::NavigationStack;
    case NodeKind::Screen: return vu::ViewKind::NavigationScreen;
    case NodeKind::Modal: return vu::ViewKind::Modal;
    case NodeKind::HeaderItem: return vu::ViewKind::HeaderItem;
    case NodeKind::InputAccessory: return vu::ViewKind::InputAccessory;
    case NodeKind::Canvas:
    case NodeKind::GpuView: return vu::ViewKind::Canvas;
    case NodeKind::WebView: return vu::ViewKind::WebView;
    case NodeKind::Video: return vu::ViewKind::Video;
    case NodeKind::Native: return vu::ViewKind::NativeComponent;
    case NodeKind::View:
    case NodeKind::Cell:
    case NodeKind::Overlay:
    case NodeKind::Shader: return vu::ViewKind::Plain;
  }
  return vu::ViewKind::Plain;
}

namespace {

// Whether the script set any sheet option of the record: a value, the
// detent list or a single detent.
bool has_layer_options(const ScreenRecord& screen) {
  return screen.detents != nullptr ||
         std::any_of(screen.sheet.begin(), screen.sheet.end(), [](std::uint64_t v) { return v != 0; }) ||
         std::any_of(screen.single_detents.begin(), screen.single_detents.end(),
                     [](const auto& d) { return d.has_value(); });
}

// The dirty bits that send a mounted view the settings its side records
// hold: the flush drops them while the element has no view, so a view
// made or mounted again is sent them all.
std::uint32_t side_record_bits(ElementNode& n) {
  std::uint32_t bits = 0;
  if (n.scroll_view()) {
    bits |= dirty::kScrollSettings | dirty::kScrollDetails | dirty::kScrollFlag;
    n.scroll_view()->sent_content_size = {ElementNode::kNoFrame, ElementNode::kNoFrame};
  }
  if (n.input()) bits |= dirty::kInputProps | dirty::kInputValue;
  // A modal is always presented by its layer settings; a screen is sent
  // them when the script gave it sheet options before it had a view.
  if (n.screen() && (n.node_kind == NodeKind::Modal ||
                   (n.node_kind == NodeKind::Screen && has_layer_options(*n.screen())))) {
    bits |= dirty::kLayerSettings;
  }
  if (n.interaction() || (n.class_state.state_flags & kStateDisabled) != 0) bits |= dirty::kSemantics;
  if (n.interaction() && (n.interaction()->delay_long_press ||
                        !std::holds_alternative<std::monostate>(n.interaction()->pan_activation.payload))) {
    bits |= dirty::kPressSettings;
  }
  if (n.screen() && n.node_kind == NodeKind::Screen) bits |= dirty::kSharedTransition;
  if (const NodeExtra* extra = n.extra.get()) {
    if (extra->shader) bits |= dirty::kShader;
    if (extra->element_record) bits |= dirty::kMediaSource;
    if (extra->native_component) bits |= dirty::kNativeProps;
    const auto on = [](const GesturePair& p) { return p.enabled; };
    if (on(extra->pinch) || on(extra->rotation) || on(extra->pan[0]) || on(extra->pan[1])) bits |= dirty::kGesture;
  }
  return bits;
}

// The overlays anchored to an element that gains or loses its view are
// looked at again by the overlay pass: an anchor shows only while mounted.
void note_anchored_overlays(OverlayState& overlays, const ElementTree& tree, records::NodeId id) {
  if (overlays.anchored.empty()) return;
  const auto found = overlays.anchored.find(id);
  if (found == overlays.anchored.end()) return;
  for (std::uint32_t overlay : found->second) {
    if (!tree.contains(overlay)) continue;
    const records::NodeId overlay_id = tree.element(overlay).id;
    if (std::find(overlays.anchor_changes.begin(), overlays.anchor_changes.end(), overlay_id) ==
        overlays.anchor_changes.end()) {
      overlays.anchor_changes.push_back(overlay_id);
    }
  }
}

}  // namespace

namespace {

constexpr std::pair<std::int32_t, bool> kNormalOrder{0, false};

// A mounted child sends its CreateView and InsertView while it is mounted,
// and the drain that follows makes room for two more updates for each
// dirty node (its paint and frame): five a child, one to spare for a
// transform or listeners, leave that room there already, so that a large
// subtree's updates are written once into one list instead of moved each
// time it grows. Room reserved and never written is address space, not
// resident memory.
constexpr std::size_t kViewUpdatesPerMountedChild = 5;
// Of that room, the four a new plain child writes (its view made and
// inserted, its paint and its frame; no transform) are made resident by
// the page warmer ahead of the writes when they come to this much.
constexpr std::size_t kViewUpdatesWrittenPerChild = 4;
constexpr std::size_t kWarmedUpdateBytes = std::size_t{1} << 20;

// Makes room for `children` mounted children's updates in `updates`.
void reserve_for_children(std::vector<vu::ViewUpdate>& updates, std::size_t children) {
  const std::size_t wanted = updates.size() + kViewUpdatesPerMountedChild * children;
  if (wanted <= updates.capacity()) return;
  updates.reserve(std::max(wanted, 2 * updates.capacity()));
  const std::size_t written = kViewUpdatesWrittenPerChild * children * sizeof(vu::ViewUpdate);
  if (written >= kWarmedUpdateBytes && qel_util::page_warmer::available()) {
    (void)qel_util::page_warmer::submit(updates.data() + updates.size(), written);
  }
}

// Whether a sibling's view stands inside the parent's view on the UI
// side, so that a child's view can go before it. Modals are presented in a
// layer of their own and input accessories are not shown, whatever the
// core inserted; screens and header items are anchors only for siblings
// that are layered too.
bool anchor_candidate(const ElementNode& s, std::uint32_t parent, bool child_layered) {
  if (s.parent != parent || !s.view_inserted || !s.layout || is_layer(s)) return false;
  switch (s.node_kind) {
    case NodeKind::Modal:
    case NodeKind::InputAccessory: return false;
    case NodeKind::Screen:
    case NodeKind::HeaderItem: return child_layered;
    default: return true;
  }
}

// The lowest view of an overlay placed against an anchor in the window
// of `parent` (the root, or a modal), which holds the overlays' views
// above its own children; none for other parents.
std::optional<records::NodeId> top_layer_anchor(const ElementTree& tree, std::uint32_t parent) {
  const ElementNode& p = tree.element(parent);
  if (parent != tree.root() && p.node_kind != NodeKind::Modal) return std::nullopt;
  const OverlayState& overlays = tree.overlays();
  for (std::uint32_t key : overlays.stack) {
    const ElementNode* o = tree.contains(key) ? &tree.element(key) : nullptr;
    if (!o || o->node_kind != NodeKind::Overlay || !o->mounted || !o->view_inserted) continue;
    const auto r = overlays.records.find(key);
    if (r != overlays.records.end() && r->second.bounds_id == p.id && r->second.anchored_state.anchored()) return o->id;
  }
  return std::nullopt;
}

}  // namespace

void ElementTree::rebuild_stacked_children(std::uint32_t parent) {
  ElementNode& p = element_mut(parent);
  NodeExtra& extra = node_extra_mut(p);
  extra.stacked_children.clear();
  for (std::uint32_t c : p.children) {
    const ElementNode* child = elements_.get(c);
    if (child && child->parent == parent && node_stacking(*child) != kNormalOrder) {
      extra.stacked_children.push_back(c);
    }
  }
  extra.stacked_sorted = true;
}

std::optional<records::NodeId> ElementTree::view_anchor_of(std::uint32_t parent, std::uint32_t child,
                                                           std::size_t index) {
  const ElementNode& c = element(child);
  const std::pair<std::int32_t, bool> own = node_stacking(c);
  const bool layered = own_layer_kind(c.node_kind);
  if (const NodeExtra* extra = element(parent).extra.get(); extra && !extra->stacked_sorted) {
    rebuild_stacked_children(parent);
  }
  const ElementNode& p = element(parent);
  const std::size_t placed = std::min<std::size_t>(p.children.size(), p.placed_count);

  // The first placed normal-order view at or after `from` (the child's own
  // place skipped): children past the placed count have none.
  const auto first_normal = [&](std::size_t from) -> std::optional<records::NodeId> {
    AnchorCursor& cursor = anchor_cursor_;
    std::size_t i = from;
    if (in_cull_pass_ && cursor.parent == parent && cursor.layered == layered && cursor.searched_below < from &&
        from <= cursor.found) {
      i = cursor.found;
    }
    for (; i < placed; ++i) {
      if (i == index) continue;
      const ElementNode* s = elements_.get(p.children[i]);
      if (s && anchor_candidate(*s, parent, layered) && node_stacking(*s) == kNormalOrder) break;
    }
    if (in_cull_pass_ && from > 0) cursor = {parent, layered, from - 1, std::min(i, placed)};
    if (i >= placed) return std::nullopt;
    return element(p.children[i]).id;
  };
  // Among the stacked siblings (in tree order), the lowest in paint order
  // of those that paint above the child, within the band given: equal
  // stacking paints above when it comes later in the tree.
  const auto first_stacked_above = [&](bool negative_band) -> std::optional<records::NodeId> {
    const NodeExtra* extra = p.extra.get();
    if (!extra) return std::nullopt;
    bool passed = own == kNormalOrder;
    const ElementNode* best = nullptr;
    std::pair<std::int32_t, bool> best_pair{};
    for (std::uint32_t key : extra->stacked_children) {
      if (key == child) {
        passed = true;
        continue;
      }
      const ElementNode* s = elements_.get(key);
      if (!s || !anchor_candidate(*s, parent, layered)) continue;
      const std::pair<std::int32_t, bool> pair = node_stacking(*s);
      if (negative_band ? pair >= kNormalOrder : pair <= kNormalOrder) continue;
      if (pair < own || (pair == own && !passed)) continue;
      if (!best || pair < best_pair) {
        best = s;
        best_pair = pair;
      }
    }
    return best ? std::optional<records::NodeId>(best->id) : std::nullopt;
  };

  // Above every child of a window stand the overlays placed in it.
  const auto above_children = [&]() -> std::optional<records::NodeId> {
    if (std::optional<records::NodeId> a = first_stacked_above(false)) return a;
    if (overlays_.stack.empty()) return std::nullopt;
    return top_layer_anchor(*this, parent);
  };
  if (own == kNormalOrder) {
    if (std::optional<records::NodeId> a = first_normal(index + 1)) return a;
    return above_children();
  }
  if (own < kNormalOrder) {
    if (std::optional<records::NodeId> a = first_stacked_above(true)) return a;
    if (std::optional<records::NodeId> a = first_normal(0)) return a;
  }
  return above_children();
}

void ElementTree::mount_child(std::uint32_t parent, std::uint32_t child, std::size_t index) {
  const std::optional<records::NodeId> anchor = view_anchor_of(parent, child, index);
  mount_subtree(child, anchor);
  // A view placed inside the cursor's span breaks what it says.
  if (anchor_cursor_.parent == parent && index > anchor_cursor_.searched_below && index < anchor_cursor_.found) {
    anchor_cursor_ = {};
  }
  const ElementNode& c = element(child);
  if (c.view_inserted && node_stacking(c) == kNormalOrder) {
    ElementNode& p = element_mut(parent);
    p.placed_count = std::max<std::uint32_t>(p.placed_count, static_cast<std::uint32_t>(index + 1));
  }
}

void ElementTree::mount_subtree(std::uint32_t top, std::optional<records::NodeId> anchor) {
  // Each child below the top passes the mount decision when its turn
  // comes, so that the mounts made before it count: in a culling scope
  // (its parent's, noted with it) the cull pass mounts what comes near the
  // visible area; past the budget what lies below a scroll view or a cell
  // waits for the paced attaching.
  struct Item {
    std::uint32_t key;
    std::uint32_t index;
    std::optional<std::uint32_t> scope;
  };
  std::vector<Item> stack{{top, 0, std::nullopt}};
  while (!stack.empty()) {
    const Item item = stack.back();
    const std::uint32_t key = item.key;
    stack.pop_back();
    if (element(key).mounted) continue;
    if (key != top && defer_mount(item.scope, element(key).parent, key)) continue;
    ElementNode& n = element_mut(key);
    // Whatever left the element waiting, it is mounted now.
    n.culled = false;
    // The walk places the cursor parent's children by itself.
    if (key != top && n.parent == anchor_cursor_.parent) anchor_cursor_ = {};
    n.mounted = true;
    ++mount_count_;
    if (!in_cull_pass_) ++structure_generation_;
    n.attach_pending = false;
    commit_marks_.overlay_flow_dirty = true;
    commit_marks_.traversal_order_dirty = true;
    if (n.node_kind == NodeKind::Modal) commit_marks_.modal_mounted = true;
    note_anchored_overlays(overlays_, *this, n.id);
    // A named element that shows up may take over a departed one's place.
    if (!shared_.names.empty()) {
      if (const tree::SharedNameEntry* entry = shared_.names.find(key); entry && entry->name) {
        shared_.appeared.emplace_back(key, n.id);
      }
    }
    // A window's root view is kept on the UI side when it is made again
    // (with the transform it had); any other view made here is new there.
    const bool new_view = !n.view_created && n.parent != layout::kNoNode;
    if (!n.view_created) {
      n.view_created = true;
      // A new view has been told of no overflow.
      if (n.extra) n.extra->overflow.reset();
      // Nor of the offset the core chose for it.
      if (n.scroll_view()) {
        n.scroll_view()->sent_offset_set = false;
        n.scroll_view()->scroll_generation = 0;
      }
      // Nor of a text input's content box: a view released by culling and
      // made again gets it from the next geometry commit.
      if (n.input()) n.input()->content_box.reset();
      // A list in its parent's viewport does not scroll itself.
      const bool in_parent_viewport =
          n.node_kind == NodeKind::List && std::find(viewports_.parent_lists.begin(), viewports_.parent_lists.end(),
                                                     key) != viewports_.parent_lists.end();
      view_updates_.emplace_back(
          vu::CreateView{n.id, in_parent_viewport ? vu::ViewKind::Plain : view_kind_of(n.node_kind)});
      if (n.reported_states != 0) view_updates_.emplace_back(vu::SetInputFlags{n.id, n.reported_states});
      // A native component's new view is told its component before its
      // props.
      if (n.node_kind == NodeKind::Native && n.extra && n.extra->native_component) {
        invalidate_node(key, announce_native_component(*n.extra->native_component, n.id, view_updates_));
      }
    }
    if (!n.view_inserted && n.parent != layout::kNoNode && key != top_attachment_) {
      n.view_inserted = true;
      // A placed layer paints in its window's view, above the rest.
      if (const std::optional<records::NodeId> host = layer_view_parent(*this, key)) {
        view_updates_.emplace_back(vu::InsertView{std::nullopt, *host, n.id});
      } else {
        view_updates_.emplace_back(vu::InsertView{key == top ? anchor : std::nullopt, element(n.parent).id, n.id});
      }
    }
    // The children are appended to the view in paint order, so the placed
    // count is one past the last normal-order child that got a view.
    if (key != top && node_stacking(n) == kNormalOrder) {
      ElementNode& p = element_mut(n.parent);
      p.placed_count = std::max<std::uint32_t>(p.placed_count, item.index + 1);
    }
    // A view made or mounted again has been told nothing since: its
    // transform, paint, listeners, frame and text go out again.
    n.frame = {ElementNode::kNoFrame, ElementNode::kNoFrame, ElementNode::kNoFrame, ElementNode::kNoFrame};
    // A new view is told its transform once, from the record the flush
    // makes then: what changed it before the mount is in that record.
    if (new_view) n.dirty &= ~dirty::kTransform;
    std::uint32_t bits = (new_view ? dirty::kNewViewTransform : dirty::kTransform) | dirty::kPaint;
    if (n.listeners().words[0] != 0 || n.listeners().words[1] != 0) bits |= dirty::kEventMask;
    if (node_extra_or_default(n).animated) bits |= dirty::kAnimationBindings;
    if (n.node_kind == NodeKind::Text) bits |= dirty::kTextContent | dirty::kTextLayout;
    if (n.node_kind == NodeKind::Canvas) bits |= dirty::kCanvas;
    if (n.node_kind == NodeKind::Image) bits |= dirty::kImage;
    bits |= side_record_bits(n);
    if (continues_paragraph(*this, key) || overlay_focus_follow(*this, key)) bits |= dirty::kSemantics;
    invalidate_node(key, bits);
    if (n.layout) layout_.node_mut(*n.layout).changed = true;
    n.placed_count = 0;
    // The spans of a text element are its text, not views; its attachments
    // are mounted by its text block.
    if (n.node_kind == NodeKind::Text) continue;
    const ElementNode& m = element(key);
    reserve_for_children(view_updates_, m.children.size());
    const std::size_t first = stack.size();
    // Room for every child at once (a parent of thousands of children
    // would otherwise grow the stack by many copies), growing by at least
    // double so that many small families cost no copy each.
    if (const std::size_t need = first + m.children.size(); need > stack.capacity()) {
      stack.reserve(std::max(need, 2 * stack.capacity()));
    }
    const std::optional<std::uint32_t> scope = m.children.empty() ? std::nullopt : culling_scope(key);
    for (std::size_t i = m.children.size(); i-- > 0;) {
      const ElementNode* c = elements_.get(m.children[i]);
      if (!c || c->parent != key || c->inline_text) continue;
      stack.push_back({m.children[i], static_cast<std::uint32_t>(i), scope});
    }
    // Children with a stacking of their own are mounted, and so appended
    // to the view, in paint order: ascending by stacking, ties in tree
    // order. The stack pops its end first, so it holds them reversed.
    if (m.extra && !m.extra->stacked_children.empty()) {
      std::stable_sort(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end(),
                       [&](const Item& a, const Item& b) {
                         return node_stacking(element(b.key)) < node_stacking(element(a.key));
                       });
    }
  }
}

namespace {

// Whether the element's transform only moves it (no transform at all
// counts). Without the animation reach table an animated step is taken as
// one that may do more.
bool only_translated(const ElementNode& n) { return translation_extent(n, nullptr).has_value(); }

// Whether an element may be left unmounted when its mount comes: the cull
// pass tests it by its box (it is laid out in its parent's flow and paints
// in its parent's layer, no layer kind, overlay layer, top layer, built-in
// bar, fixed or sticky position), its transform only moves it, and its
// subtree holds no watched element, which the pass would never take out.
bool may_wait_to_mount(const ElementNode& c) {
  return c.layout && !c.inline_text && !is_separately_positioned(c) && !c.outside_flow && !c.top_layer &&
         c.subtree_totals(0) == 0 && only_translated(c);
}

}  // namespace

std::optional<std::uint32_t> ElementTree::culling_scope(std::uint32_t key) const {
  if (key == layout::kNoNode || layout_.terminal()) return std::nullopt;
  for (std::uint32_t at = key; at != layout::kNoNode;) {
    const ElementNode& n = element(at);
    if (n.node_kind == NodeKind::Scroll) {
      const ScrollSettings* zoom = node_extra_or_default(n).scroll_settings.get();
      if (!n.scroll_view() || (zoom && zoom->maximum_zoom_scale > zoom->minimum_zoom_scale)) return std::nullopt;
      return at;
    }
    // The cull pass enters these containers and no others; a cell ends the
    // scope (its content mounts with it, within the budget).
    switch (n.node_kind) {
      case NodeKind::View:
      case NodeKind::Stack:
      case NodeKind::GpuView: break;
      default: return std::nullopt;
    }
    if (!n.layout || n.inline_text || is_separately_positioned(n) || n.outside_flow || n.top_layer ||
        !only_translated(n)) {
      return std::nullopt;
    }
    at = n.parent;
  }
  return std::nullopt;
}

bool ElementTree::defer_mount(std::optional<std::uint32_t> scope, std::uint32_t parent, std::uint32_t child) {
  ElementNode& c = element_mut(child);
  if (c.mounted) return false;
  // Whether the element may wait at all is asked last, once the scope, the
  // budget or an ancestor would have it wait: most elements mount at once.
  if (scope) {
    if (!may_wait_to_mount(c)) return false;
    // Decided without geometry: the cull pass, which runs after layout in
    // the frame update, mounts it once it comes near the visible area.
    c.culled = true;
    c.attach_pending = false;
    return true;
  }
  if (c.attach_pending) return may_wait_to_mount(c);
  if (!mount_replay_ && mount_count_ < kMountBudget) return false;
  if (layout_.terminal()) return false;
  for (std::uint32_t at = parent; at != layout::kNoNode;) {
    const ElementNode& a = element(at);
    switch (a.node_kind) {
      case NodeKind::Screen:
      case NodeKind::Modal:
      case NodeKind::HeaderItem:
      case NodeKind::InputAccessory:
      case NodeKind::Overlay: return false;
      case NodeKind::Scroll:
      case NodeKind::Cell:
        if (!may_wait_to_mount(c)) return false;
        c.attach_pending = true;
        pending_attach_.emplace_back(child, c.id);
        return true;
      // A list's rows are windowed and placed by the list's own pass,
      // which needs them mounted.
      case NodeKind::List:
        if (at == parent) return false;
        break;
      default: break;
    }
    if (a.overlay_layer || a.top_layer || a.builtin_bar) return false;
    at = a.parent;
  }
  return false;
}

void ElementTree::mount_waiting(std::uint32_t key, std::size_t index) {
  const ElementNode& n = element(key);
  if (n.mounted || n.parent == layout::kNoNode) return;
  mount_child(n.parent, key, index);
}

void ElementTree::mount_attachment(std::uint32_t key) {
  top_attachment_ = key;
  mount_subtree(key, std::nullopt);
  top_attachment_ = layout::kNoNode;
  ElementNode& n = element_mut(key);
  n.view_inserted = true;
}

void ElementTree::cull_child(std::uint32_t key) {
  ElementNode& n = element_mut(key);
  if (!n.mounted) return;
  if (n.view_inserted) {
    n.view_inserted = false;
    view_updates_.emplace_back(vu::RemoveView{n.id});
  }
  // The views of the subtree are released, innermost first, so that the UI
  // thread holds nothing for content far from the visible area; mounting
  // the child again makes them afresh. The scratch list is kept between
  // calls: a fast scroll culls many subtrees in one pass.
  std::vector<std::uint32_t>& made = cull_scratch_;
  made.clear();
  std::vector<std::uint32_t>& stack = cull_stack_;
  stack.assign(1, key);
  while (!stack.empty()) {
    const std::uint32_t at = stack.back();
    stack.pop_back();
    const ElementNode& m = element(at);
    if (!m.mounted) continue;
    if (m.view_created) made.push_back(at);
    for (std::uint32_t c : m.children) {
      const ElementNode* child = elements_.get(c);
      if (child && child->parent == at) stack.push_back(c);
    }
  }
  unmount_subtree(key);
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    ElementNode& m = element_mut(*it);
    m.view_created = false;
    m.view_inserted = false;
    view_updates_.emplace_back(vu::ReleaseView{m.id});
  }
  element_mut(key).culled = true;
  // The last placed view gone, the placed count falls back towards the
  // view before it, so that later anchor searches do not walk the culled
  // tail. The walk back stops after a bounded number of culled siblings
  // (the count stays an upper bound, which is all a search needs): after a
  // jump the shown views may lie thousands of rows before, and every row
  // culled at the end of a pass would walk them all.
  constexpr std::size_t kPlacedWalk = 64;
  if (const std::uint32_t parent = element(key).parent; parent != layout::kNoNode) {
    ElementNode& p = element_mut(parent);
    for (std::size_t walked = 0; walked < kPlacedWalk && p.placed_count > 0 && p.placed_count <= p.children.size();
         ++walked) {
      const ElementNode* last = elements_.get(p.children[p.placed_count - 1]);
      if (last && last->parent == parent && last->view_inserted && node_stacking(*last) == kNormalOrder) break;
      --p.placed_count;
    }
  }
}

void ElementTree::uncull_child(std::uint32_t parent, std::uint32_t key, std::size_t index) {
  if (!element(key).culled) return;
  mount_child(parent, key, index);
}

void ElementTree::unmount_subtree(std::uint32_t top) {
  std::vector<std::uint32_t> stack{top};
  while (!stack.empty()) {
    const std::uint32_t key = stack.back();
    stack.pop_back();
    ElementNode& n = element_mut(key);
    if (!n.mounted) continue;
    n.mounted = false;
    // A placed layer below the top has its view in its window's view, not
    // in the subtree's that leaves: it leaves that view on its own.
    if (key != top && n.view_inserted && layer_view_parent(*this, key)) {
      n.view_inserted = false;
      view_updates_.emplace_back(vu::RemoveView{n.id});
    }
    note_anchored_overlays(overlays_, *this, n.id);
    // A modal mounted again goes into its parent's view with it; the
    // overlay pass decides afresh whether it stays there.
    if (n.extra) n.extra->modal_detached.reset();
    n.frame = {ElementNode::kNoFrame, ElementNode::kNoFrame, ElementNode::kNoFrame, ElementNode::kNoFrame};
    // A text element that is not mounted has told the UI thread of no
    // attachments; mounted again, its block inserts them all again.
    if (n.extra) n.extra->attachments.clear();
    for (std::uint32_t c : n.children) {
      const ElementNode* child = elements_.get(c);
      if (child && child->parent == key) stack.push_back(c);
    }
  }
}

}  // namespace qel_core::tree
