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
// tree order. Detaching a mounted element takes its view out of its
// parent's (RemoveView) and unmounts the subtree, whose views stay inside
// it on the UI thread; removing an element that had a view releases it
// (ReleaseView). Text elements mount their attachments when their text
// block is rebuilt; their other children are spans of their text and get
// no view. The root's view is the window's and is never made or inserted
// here.
#include <algorithm>
#include <limits>

#include "qel_core/tree/element_tree.h"
#include "qel_core/tree/dirty_bits.h"

namespace qel_core::tree {

namespace vu = records;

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

// The dirty bits that send a mounted view the settings its side records
// hold: the flush drops them while the element has no view, so a view
// made or mounted again is sent them all.
std::uint32_t side_record_bits(ElementNode& n) {
  std::uint32_t bits = 0;
  if (n.scroll_view) {
    bits |= dirty::kScrollSettings | dirty::kScrollDetails | dirty::kScrollFlag;
    n.scroll_view->sent_content_size = {ElementNode::kNoFrame, ElementNode::kNoFrame};
  }
  if (n.input) bits |= dirty::kInputProps | dirty::kInputValue;
  if (n.screen && n.node_kind == NodeKind::Modal) bits |= dirty::kLayerSettings;
  if (const NodeExtra* extra = n.extra.get()) {
    if (extra->shader) bits |= dirty::kShader;
    if (extra->element_record) bits |= dirty::kMediaSource;
    if (extra->native_component) bits |= dirty::kNativeProps;
    const auto on = [](const GesturePair& p) { return p.enabled; };
    if (on(extra->pinch) || on(extra->rotation) || on(extra->pan[0]) || on(extra->pan[1])) bits |= dirty::kGesture;
  }
  return bits;
}

}  // namespace

std::optional<std::uint32_t> ElementTree::paint_position_of(std::uint32_t parent, std::uint32_t child,
                                                            std::size_t position, std::size_t count_from) const {
  const ElementNode& p = element(parent);
  if (!p.extra || p.extra->stacked_children.empty()) {
    // Every sibling stacks in the normal order: the views stand in tree
    // order. Appended last: no position (the end).
    if (position + 1 >= p.children.size()) return std::nullopt;
    std::uint32_t index = 0;
    for (std::size_t i = std::min(count_from, position); i < position; ++i) {
      const ElementNode* sibling = elements_.get(p.children[i]);
      if (sibling && sibling->parent == parent && sibling->view_inserted) ++index;
    }
    return index;
  }
  // The views stand in paint order: by stacking, then tree order. The child
  // goes after the views that paint below it, and at the end when none
  // paints above it.
  const std::pair<std::int32_t, bool> own = node_stacking(element(child));
  std::uint32_t below = 0;
  bool above = false;
  for (std::size_t i = 0; i < p.children.size(); ++i) {
    if (i == position) continue;
    const ElementNode* sibling = elements_.get(p.children[i]);
    if (!sibling || sibling->parent != parent || !sibling->view_inserted) continue;
    const std::pair<std::int32_t, bool> s = node_stacking(*sibling);
    if (s < own || (s == own && i < position)) {
      ++below;
    } else {
      above = true;
    }
  }
  if (!above) return std::nullopt;
  return below;
}

void ElementTree::mount_subtree(std::uint32_t top, std::optional<std::uint32_t> paint_position) {
  std::vector<std::uint32_t> stack{top};
  while (!stack.empty()) {
    const std::uint32_t key = stack.back();
    stack.pop_back();
    ElementNode& n = element_mut(key);
    if (n.mounted) continue;
    // The top is mounted whatever culled it before; below it a culled child
    // waits for the cull pass.
    if (key == top) n.culled = false;
    n.mounted = true;
    ++mount_count_;
    if (!in_cull_pass_) ++structure_generation_;
    n.attach_pending = false;
    commit_marks_.overlay_flow_dirty = true;
    commit_marks_.traversal_order_dirty = true;
    if (n.node_kind == NodeKind::Modal) commit_marks_.modal_mounted = true;
    // A named element that shows up may take over a departed one's place.
    if (!shared_.names.empty()) {
      if (const tree::SharedNameEntry* entry = shared_.names.find(key); entry && entry->name) {
        shared_.appeared.emplace_back(key, n.id);
      }
    }
    if (!n.view_created) {
      n.view_created = true;
      // A new view has been told of no overflow.
      if (n.extra) n.extra->overflow.reset();
      // Nor of the offset the core chose for it.
      if (n.scroll_view) n.scroll_view->sent_offset_set = false;
      // A list in its parent's viewport does not scroll itself.
      const bool in_parent_viewport =
          n.node_kind == NodeKind::List && std::find(viewports_.parent_lists.begin(), viewports_.parent_lists.end(),
                                                     key) != viewports_.parent_lists.end();
      view_updates_.emplace_back(
          vu::CreateView{n.id, in_parent_viewport ? vu::ViewKind::Plain : view_kind_of(n.node_kind)});
    }
    if (!n.view_inserted && n.parent != layout::kNoNode && key != top_attachment_) {
      n.view_inserted = true;
      view_updates_.emplace_back(vu::InsertView{key == top ? paint_position : std::nullopt,
                                                element(n.parent).id, n.id});
    }
    // A view made or mounted again has been told nothing since: its
    // transform, paint, listeners, frame and text go out again.
    n.frame = {ElementNode::kNoFrame, ElementNode::kNoFrame, ElementNode::kNoFrame, ElementNode::kNoFrame};
    std::uint32_t bits = dirty::kTransform | dirty::kPaint;
    if (n.listeners.words[0] != 0 || n.listeners.words[1] != 0) bits |= dirty::kEventMask;
    if (node_extra_or_default(n).animated) bits |= dirty::kAnimationBindings;
    if (n.node_kind == NodeKind::Text) bits |= dirty::kTextContent | dirty::kTextLayout;
    if (n.node_kind == NodeKind::Canvas) bits |= dirty::kCanvas;
    if (n.node_kind == NodeKind::Image) bits |= dirty::kImage;
    bits |= side_record_bits(n);
    invalidate_node(key, bits);
    if (n.layout) layout_.node_mut(*n.layout).changed = true;
    // The spans of a text element are its text, not views; its attachments
    // are mounted by its text block.
    if (n.node_kind == NodeKind::Text) continue;
    const ElementNode& m = element(key);
    const std::size_t first = stack.size();
    for (auto it = m.children.rbegin(); it != m.children.rend(); ++it) {
      const ElementNode* c = elements_.get(*it);
      if (c && c->parent == key && !c->inline_text && !c->culled) stack.push_back(*it);
    }
    // Children with a stacking of their own are mounted, and so appended
    // to the view, in paint order: ascending by stacking, ties in tree
    // order. The stack pops its end first, so it holds them reversed.
    if (m.extra && !m.extra->stacked_children.empty()) {
      std::stable_sort(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end(),
                       [&](std::uint32_t a, std::uint32_t b) {
                         return node_stacking(element(b)) < node_stacking(element(a));
                       });
    }
  }
}

bool ElementTree::waits_to_attach(std::uint32_t parent, const ElementNode& child) const {
  if (!attach_waiting_ || !child.layout || child.builtin_bar || child.overlay_layer) return false;
  switch (child.node_kind) {
    case NodeKind::Screen:
    case NodeKind::Modal:
    case NodeKind::HeaderItem:
    case NodeKind::InputAccessory:
    case NodeKind::Overlay: return false;
    default: break;
  }
  // Content inside a scroll view's children waits. The scroll view's own
  // children mount at once: the cull pass decides which of them keep their
  // views. A list's rows are windowed by the list and placed by its pass,
  // which needs them mounted.
  if (element(parent).node_kind == NodeKind::Scroll) return false;
  for (std::uint32_t at = parent; at != layout::kNoNode && at != root_;) {
    const ElementNode& a = element(at);
    if (a.node_kind == NodeKind::Scroll) return true;
    if (a.node_kind == NodeKind::List || a.node_kind == NodeKind::Screen || a.node_kind == NodeKind::Modal ||
        a.node_kind == NodeKind::Overlay) {
      return false;
    }
    at = a.parent;
  }
  return false;
}

void ElementTree::mount_waiting(std::uint32_t key, std::size_t index) {
  const ElementNode& n = element(key);
  if (n.mounted || n.parent == layout::kNoNode) return;
  mount_subtree(key, paint_position_of(n.parent, key, index));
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
}

void ElementTree::uncull_child(std::uint32_t parent, std::uint32_t key, std::size_t index, std::size_t count_from) {
  if (!element(key).culled) return;
  mount_subtree(key, paint_position_of(parent, key, index, count_from));
}

void ElementTree::unmount_subtree(std::uint32_t top) {
  std::vector<std::uint32_t> stack{top};
  while (!stack.empty()) {
    const std::uint32_t key = stack.back();
    stack.pop_back();
    ElementNode& n = element_mut(key);
    if (!n.mounted) continue;
    n.mounted = false;
    // A modal mounted again goes into its parent's view with it; the
    // overlay pass decides afresh whether it stays there.
    n.modal_detached.reset();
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
