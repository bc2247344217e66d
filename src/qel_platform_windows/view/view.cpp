#include "qel_platform_windows/view/view.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "qel_platform_windows/shader/shader_state.h"
#include "qel_platform_windows/view/accessibility_snapshot.h"
#include "qel_platform_windows/view/animated_values.h"
#include "qel_platform_windows/view/animator.h"
#include "qel_platform_windows/view/child_cull.h"
#include "qel_platform_windows/view/dirty.h"
#include "qel_platform_windows/view/motion_cache_link.h"
#include "qel_util/page_warmer.h"

namespace qel_platform_windows::view {
namespace {

thread_local MotionCacheLink* t_motion_cache = nullptr;

// Most views have few children: a list's first block holds four.
inline constexpr std::size_t kFirstChildCapacity = 4;

float min_edge(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}

float max_edge(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

void evict_from_motion_cache(View& view) {
  if (auto* cache = thread_motion_cache()) cache->evict_subtree(view);
}

void send(const RepaintHookRef& hook, RepaintRequest request) {
  RepaintHookRef held = hook;  // the call may replace the root's hook
  (*held)(request);
}

void send_whole_window(View& root) {
  if (root.repaint_hook()) send(root.repaint_hook(), RepaintRequest{});
}

// A batch that makes thousands of views (a page's first frame) takes each
// from the thread heap's end, one after another, and the first writes to
// that fresh storage were a quarter of the UI thread's time on a page of
// 100,000 elements. Every kViewsAWarm views made on a thread, the page
// warmer is handed the storage of the kViewsAhead views that follow the
// next kViewsAWarm (which the warmer's earlier range covered), so that it
// works ahead of the thread rather than on the pages the thread is
// writing. A range past what the heap has mapped is refused by the
// kernel, and populating writes no byte: storage that another allocation
// took meanwhile is only made resident, and at most kViewsAhead views'
// worth is resident before it is needed.
constexpr std::size_t kViewsAWarm = 256;
constexpr std::size_t kViewsAhead = 4 * kViewsAWarm;
// A view's share of the heap as a batch makes it: the view, its reference
// count and the allocator's word beside them, rounded up.
constexpr std::size_t kHeapPerView = sizeof(View) + 32;
thread_local std::size_t views_since_warm = 0;

void warm_for_next_views(const View& made) {
  if (++views_since_warm < kViewsAWarm) return;
  views_since_warm = 0;
  if (!qel_util::page_warmer::available()) return;
  auto* after = const_cast<std::byte*>(reinterpret_cast<const std::byte*>(&made + 1));
  (void)qel_util::page_warmer::submit(after + kViewsAWarm * kHeapPerView, kViewsAhead * kHeapPerView);
}

}  // namespace

PixelRect unite(const PixelRect& a, const PixelRect& b) {
  return {min_edge(a.left, b.left), min_edge(a.top, b.top), max_edge(a.right, b.right),
          max_edge(a.bottom, b.bottom)};
}

void unite_into(std::optional<PixelRect>& into, const PixelRect& r) { into = into ? unite(*into, r) : r; }

void set_thread_motion_cache(MotionCacheLink* link) { t_motion_cache = link; }
MotionCacheLink* thread_motion_cache() { return t_motion_cache; }

void ChildList::reserve(std::size_t wanted) {
  if (wanted <= capacity()) return;
  void* raw = ::operator new(sizeof(Block) + wanted * sizeof(ViewRef));
  Block* grown = new (raw) Block{.size = 0, .capacity = static_cast<std::uint32_t>(wanted)};
  if (block_ != nullptr) {
    ViewRef* from = block_->items();
    for (std::uint32_t i = 0; i < block_->size; ++i) {
      new (grown->items() + i) ViewRef(std::move(from[i]));
      from[i].~ViewRef();
    }
    grown->size = block_->size;
    ::operator delete(block_);
  }
  block_ = grown;
}

void ChildList::insert(std::size_t at, ViewRef child) {
  if (size() == capacity()) reserve(std::max<std::size_t>(kFirstChildCapacity, 2 * capacity()));
  ViewRef* items = block_->items();
  const std::size_t n = block_->size;
  if (at >= n) {
    new (items + n) ViewRef(std::move(child));
  } else {
    // Shifts the tail up one place: the last moves into fresh storage.
    new (items + n) ViewRef(std::move(items[n - 1]));
    for (std::size_t i = n - 1; i > at; --i) items[i] = std::move(items[i - 1]);
    items[at] = std::move(child);
  }
  ++block_->size;
}

void ChildList::truncate(std::size_t from) {
  if (block_ == nullptr) return;
  // Each entry leaves the list (the count drops) before its reference is
  // released, so that the list never counts an entry being destroyed.
  while (block_->size > from) {
    ViewRef last = std::move(block_->items()[block_->size - 1]);
    block_->items()[block_->size - 1].~ViewRef();
    --block_->size;
  }
}

void ChildList::release() {
  if (block_ == nullptr) return;
  truncate(0);
  ::operator delete(std::exchange(block_, nullptr));
}

ViewSideRecord::ViewSideRecord() = default;
ViewSideRecord::~ViewSideRecord() = default;

View::View(NodeId id, ViewKind k) : node_id(id), kind(k) {}

View::~View() {
  forget_child_cull(*this);
  // The motion cache knows its views by identity: a view leaving for good
  // takes its captures with it.
  if (in_motion_cache) {
    if (auto* cache = thread_motion_cache()) cache->forget_view(*this);
  }
  for (auto& child : children_) {
    if (child->parent_ == this) child->parent_ = nullptr;
  }
}

ViewRef new_view(NodeId node_id, ViewKind kind) {
  ViewRef v = ViewRef::make(node_id, kind);
  if (kind == ViewKind::Scroll) v->scroll = std::make_unique<ScrollState>();
  warm_for_next_views(*v);
  return v;
}

void set_repaint_hook(View& root, RepaintHookRef hook) { set_side(root, &ViewSideRecord::repaint_hook, std::move(hook)); }

// Takes the parent link and removes every entry of the view from the former
// parent's children, keeping the others' order.
void detach_from_parent(View& view) {
  View* parent = std::exchange(view.parent_, nullptr);
  if (parent == nullptr) return;
  drop_child_cull(*parent);
  // The entries are moved out before they are erased: the parent's entry
  // may be the view's last reference, which `taken` releases last.
  ViewRef taken;
  ChildList& siblings = parent->children_;
  ViewRef* items = siblings.items();
  std::size_t out = 0;
  for (std::size_t i = 0; i < siblings.size(); ++i) {
    if (items[i].get() == &view) {
      taken = std::move(items[i]);
    } else {
      if (out != i) items[out] = std::move(items[i]);
      ++out;
    }
  }
  siblings.truncate(out);
}

View* root_with_hook(View& view) {
  View* top = &view;
  while (top->parent() != nullptr) top = top->parent();
  return top->repaint_hook() ? top : nullptr;
}

bool root_has_host(View& view) { return root_with_hook(view) != nullptr; }

bool is_ancestor_or_self(const View& view, const View& candidate) {
  for (const View* v = &view; v != nullptr; v = v->parent()) {
    if (v == &candidate) return true;
  }
  return false;
}

bool has_context_menu_scope(const View& view) { return view.side->semantics->selectable == 1; }

View* outermost_flagged_ancestor(View& view) {
  View* outer = nullptr;
  for (View* v = &view; v != nullptr; v = v->parent()) {
    if (has_context_menu_scope(*v)) outer = v;
  }
  return outer;
}

bool is_displayed(View& view) {
  View* top = &view;
  for (View* v = &view; v != nullptr; v = v->parent()) {
    if (v->suppressed || v->paint_props->hidden) return false;
    top = v;
  }
  return static_cast<bool>(top->repaint_hook());
}

bool is_focusable(const View& view) {
  if (!(view.frame.width > 0 && view.frame.height > 0)) return false;
  for (const View* v = &view; v != nullptr; v = v->parent()) {
    if (v->paint_props->hidden || v->side->semantics->disabled) return false;
  }
  return true;
}

std::optional<PixelRect> subtree_damage(View& view) {
  std::optional<PixelRect> damage = view.damage;
  if (view.subtree_damaged) {
    for (const auto& child : view.children()) {
      if (auto d = subtree_damage(*child)) unite_into(damage, *d);
    }
    if (!damage) view.subtree_damaged = false;
  }
  return damage;
}

std::optional<PixelRect> subtree_drawn_area(const View& view) {
  // Drawing marks every ancestor of a drawn view drawn: an undrawn view has
  // nothing drawn below it.
  if (!view.drawn) return std::nullopt;
  std::optional<PixelRect> area = view.visible_rect;
  for (const auto& child : view.children()) {
    if (auto a = subtree_drawn_area(*child)) unite_into(area, *a);
  }
  return area;
}

bool subtree_has_hosted(const View& view) {
  if (!view.side->hosted.empty()) return true;
  return std::ranges::any_of(view.children(), [](const ViewRef& c) { return subtree_has_hosted(*c); });
}

void clear_subtree_damage(View& view) {
  if (!view.damage && !view.subtree_damaged) return;
  if (view.in_motion_cache) {
    if (auto* cache = thread_motion_cache()) cache->forget_view(view);
  }
  bool below = view.subtree_damaged;
  view.damage.reset();
  view.subtree_damaged = false;
  if (below) {
    for (const auto& child : view.children()) clear_subtree_damage(*child);
  }
}

void insert_child(View& parent_in, View& child_in, const View* before) {
  ViewRef parent(&parent_in);
  ViewRef child(&child_in);
  View* old_root = root_with_hook(*child);
  View* new_root = root_with_hook(*parent);
  const NodeId new_root_id = new_root ? new_root->node_id : 0;
  const bool moved_between_windows = old_root != nullptr && new_root != nullptr && old_root != new_root;
  const std::optional<NodeId> remembered = child->side->left_root ? child->side->left_root : child->pending_in;
  const bool other_window = remembered && *remembered != new_root_id;

  if (moved_between_windows) {
    ViewRef old_top(old_root);
    stamp_with_ancestors(*child, next_change_stamp());
    evict_from_motion_cache(*child);
    send_whole_window(*old_top);
    detach_from_parent(*child);
    clear_subtree_damage(*child);
    child->pending_in.reset();
  } else {
    remove_from_parent(*child);
  }
  set_side(*child, &ViewSideRecord::left_root, std::nullopt);

  child->parent_ = parent.get();
  drop_child_cull(*parent);
  ChildList& siblings = parent->children_;
  std::size_t at = siblings.size();
  if (before != nullptr) {
    for (std::size_t i = 0; i < siblings.size(); ++i) {
      if (siblings[i].get() == before) {
        at = i;
        break;
      }
    }
  }
  siblings.insert(at, child);

  if (child->subtree_damaged) {
    for (View* v = parent.get(); v != nullptr && !v->subtree_damaged; v = v->parent()) v->subtree_damaged = true;
  }

  if (new_root != nullptr && (moved_between_windows || other_window)) {
    ViewRef new_top(new_root);
    stamp_with_ancestors(*child, next_change_stamp());
    send_whole_window(*new_top);
  } else {
    mark_dirty(*child);
  }
}

void remove_from_parent(View& view_in) {
  ViewRef view(&view_in);
  if (view->parent() != nullptr) {
    std::optional<PixelRect> damage = subtree_damage(*view);
    if (auto drawn = subtree_drawn_area(*view)) unite_into(damage, *drawn);
    const bool hosted = subtree_has_hosted(*view);
    const std::uint64_t stamp = next_change_stamp();
    std::vector<ViewRef> shader_ancestors;  // rare: allocates only when one exists
    View* top = view.get();
    for (View* v = view.get(); v != nullptr; v = v->parent()) {
      v->change_epoch = stamp;
      v->content_epoch = stamp;
      note_changed(*v);
      if (v->painted) unite_into(damage, *v->painted);
      if (v != view.get() && v->side->shader_state) shader_ancestors.emplace_back(v);
      top = v;
    }
    if (RepaintHookRef hook = top->repaint_hook()) {
      const NodeId window = top->node_id;
      clear_subtree_damage(*view);
      set_side(*view, &ViewSideRecord::left_root, window);
      if (view->pending_in == window) view->pending_in.reset();
      if (hosted) {
        send(hook, RepaintRequest{});
      } else if (damage) {
        send(hook, RepaintRequest{.kind = RepaintRequest::Kind::WindowArea, .window_area = *damage});
      }
      for (auto& ancestor : shader_ancestors) {
        send(hook, RepaintRequest{.kind = RepaintRequest::Kind::View, .view = ancestor});
      }
    } else {
      clear_subtree_damage(*view);
    }
  }
  evict_from_motion_cache(*view);
  detach_from_parent(*view);
}

void remove_children(View& view_in) {
  ViewRef view(&view_in);
  if (view->children_.empty()) return;
  if (root_with_hook(*view) != nullptr) {
    // In a window each child's area is repainted as it goes.
    const std::vector<ViewRef> children = view->children_.to_vector();
    for (const ViewRef& child : children) remove_from_parent(*child);
    return;
  }
  // Outside a window nothing repaints: the children lose their damage and
  // their motion-cache entries, and the epochs move on as for a removal.
  ChildList children = std::exchange(view->children_, ChildList{});
  drop_child_cull(*view);
  const std::uint64_t stamp = next_change_stamp();
  for (View* v = view.get(); v != nullptr; v = v->parent()) {
    v->change_epoch = stamp;
    v->content_epoch = stamp;
  }
  for (const ViewRef& child : children) {
    child->change_epoch = stamp;
    child->content_epoch = stamp;
    clear_subtree_damage(*child);
    evict_from_motion_cache(*child);
    child->parent_ = nullptr;
  }
}

void push_weak_unique(std::vector<WeakView>& list, View& view) {
  std::erase_if(list, [](const WeakView& w) { return !w.alive(); });
  if (std::ranges::none_of(list, [&view](const WeakView& w) { return w.refers_to(&view); })) list.emplace_back(&view);
}

void attach_host(View& view, qel_util::Rc<Host> content, RectF rect) {
  std::vector<HostedEntry>& hosted = view.side.edit().hosted;
  auto it = std::ranges::find_if(hosted, [&](const HostedEntry& e) { return e.content == content; });
  if (it != hosted.end()) {
    it->rect = rect;
  } else {
    hosted.push_back({std::move(content), rect});
  }
  mark_dirty(view);
}

void detach_host(View& view, const Host& content) {
  // The entry may hold the last reference: keep the content alive for the
  // call after it leaves the list.
  qel_util::Rc<Host> kept;
  if (view.side.holds_block()) {
    std::vector<HostedEntry> hosted = std::move(view.side.edit().hosted);
    std::erase_if(hosted, [&](HostedEntry& e) {
      if (e.content.get() != &content) return false;
      kept = std::move(e.content);
      return true;
    });
    set_side(view, &ViewSideRecord::hosted, std::move(hosted));
  }
  if (kept) kept->place_native_by_view(std::nullopt);
  mark_dirty(view);
}

AttachedView& AttachedView::operator=(AttachedView&& o) noexcept {
  if (this != &o) {
    release();
    view_ = std::move(o.view_);
    marker_ = std::exchange(o.marker_, kNotAttached);
  }
  return *this;
}

void AttachedView::release() {
  if (view_ && marker_ != kNotAttached) remove_from_parent(*view_);
  view_.reset();
  marker_ = kNotAttached;
}

}  // namespace qel_platform_windows::view
