#include "qel_platform_windows/view/dirty.h"

#include <limits>

#include "qel_platform_windows/view/child_cull.h"
#include "qel_util/panic.h"

namespace qel_platform_windows::view {
namespace {

inline constexpr std::string_view kCounterOverflow = "the UI thread's change counter overflowed";

thread_local std::uint64_t t_change_counter = 0;

// Tells the root's hook about `view` unless the window has it queued.
void tell_root(View& view, View& root, RepaintRequest request) {
  if (view.pending_in && *view.pending_in == root.node_id) return;
  RepaintHookRef hook = root.repaint_hook();
  if (!hook) return;
  request.view = ViewRef(&view);
  (*hook)(request);
}

// Stamps both epochs of `from` and each of its ancestors and widens the
// marked view's damage by the painted rectangle of each; answers the top.
View& stamp_and_widen(View& marked, View& from, std::uint64_t stamp) {
  View* root = &from;
  for (View* v = &from; v != nullptr; v = v->parent()) {
    v->change_epoch = stamp;
    v->content_epoch = stamp;
    note_changed(*v);
    if (v->painted) {
      unite_into(marked.damage, *v->painted);
      mark_drawn_path(marked);
    }
    root = v;
  }
  return *root;
}

}  // namespace

std::uint64_t next_change_stamp() {
  if (t_change_counter == std::numeric_limits<std::uint64_t>::max()) qel_util::invariant_stop(kCounterOverflow);
  return ++t_change_counter;
}

std::uint64_t current_change_stamp() { return t_change_counter; }

void stamp_with_ancestors(View& view, std::uint64_t stamp) {
  for (View* v = &view; v != nullptr; v = v->parent()) {
    v->change_epoch = stamp;
    v->content_epoch = stamp;
    note_changed(*v);
  }
}

void mark_drawn_path(View& view) {
  for (View* v = &view; v != nullptr && !v->subtree_damaged; v = v->parent()) v->subtree_damaged = true;
}

void mark_dirty(View& view, std::optional<RectF> area) {
  // Its own change may place its children anew.
  drop_child_cull(view);
  View& root = stamp_and_widen(view, view, next_change_stamp());
  RepaintRequest request;
  if (area) {
    request.kind = RepaintRequest::Kind::ViewArea;
    request.area = *area;
  } else {
    request.kind = RepaintRequest::Kind::View;
  }
  tell_root(view, root, std::move(request));
}

void mark_moved(View& view) {
  const std::uint64_t stamp = next_change_stamp();
  view.change_epoch = stamp;
  note_changed(view);
  View& root = view.parent() ? stamp_and_widen(view, *view.parent(), stamp) : view;
  tell_root(view, root, RepaintRequest{.kind = RepaintRequest::Kind::View});
}

}  // namespace qel_platform_windows::view
