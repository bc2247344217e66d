#include <algorithm>
#include <cmath>
#include <vector>

#include "qel_platform_windows/scroll/scroll.h"
#include "qel_platform_windows/view/dirty.h"

namespace qel_platform_windows::scroll {
namespace {

// The sticky view among the scroll view's descendants: its direct children
// first (where sticky headers usually are), then depth first over the whole
// subtree, last child first.
View* find_sticky_view(View& scroll_view, NodeId node) {
  for (const auto& child : scroll_view.children()) {
    if (child->node_id == node) return child.get();
  }
  std::vector<View*> stack;
  for (const auto& child : scroll_view.children()) stack.push_back(child.get());
  while (!stack.empty()) {
    View* v = stack.back();
    stack.pop_back();
    if (v->node_id == node) return v;
    for (const auto& child : v->children()) stack.push_back(child.get());
  }
  return nullptr;
}

}  // namespace

float sticky_offset(float position, float start, float end, float extra) {
  const float span = end - start;
  const float low = std::isnan(span) ? 0 : std::min(span, 0.0f);
  const float high = std::isnan(span) ? 0 : std::max(span, 0.0f);
  float offset = extra + position - start;
  if (offset < low) offset = low;
  if (offset > high) offset = high;
  return offset;
}

void apply_sticky_offsets(const graph::AnimationGraph* graph, const mount::ViewTable* views, View& scroll_view) {
  view::ScrollState* s = scroll_view.scroll.get();
  if (s == nullptr) return;
  s->stuck_children.clear();
  if (s->sticky.empty()) return;
  const float position = s->horizontal ? s->offset[0] - s->inset_left() : s->offset[1] - s->inset_top();
  for (const auto& entry : s->sticky) {
    if (!entry) continue;
    float extra = 0;
    if (entry->animated && graph != nullptr) extra = graph::value_of(*graph, entry->animated_value).value_or(0);
    const float offset = sticky_offset(position, entry->start, entry->end, extra);
    const std::array<float, 2> translate = s->horizontal ? std::array{offset, 0.0f} : std::array{0.0f, offset};
    View* target = nullptr;
    if (views != nullptr) {
      auto it = views->find(entry->header);
      if (it != views->end()) target = it->second.get();
    } else {
      target = find_sticky_view(scroll_view, entry->header);
    }
    if (target == nullptr) continue;
    // The child of the scroll view it lies in is painted above the others.
    View* child = target;
    while (child->parent() != nullptr && child->parent() != &scroll_view) child = child->parent();
    const bool listed = std::ranges::find(s->stuck_children, child->node_id) != s->stuck_children.end();
    if (child->parent() == &scroll_view && !listed) s->stuck_children.push_back(child->node_id);
    // A NaN component always differs, so a NaN offset is stored again.
    if (target->side->translate[0] == translate[0] && target->side->translate[1] == translate[1]) continue;
    view::set_side(*target, &view::ViewSideRecord::translate, translate);
    view::mark_dirty(*target);
  }
}

void apply_sticky_offsets(surface::Surface& surface, View& scroll_view) {
  // A graph or view table that is being changed by the caller is not read:
  // animated extras count 0 and the views are searched in the subtree.
  const bool graph_free = !surface.graph.is_borrowed_mut();
  const bool views_free = !surface.mount_table.is_borrowed_mut();
  if (graph_free && views_free) {
    auto graph = surface.graph.borrow();
    auto state = surface.mount_table.borrow();
    apply_sticky_offsets(&*graph, &state->views, scroll_view);
  } else if (graph_free) {
    auto graph = surface.graph.borrow();
    apply_sticky_offsets(&*graph, nullptr, scroll_view);
  } else if (views_free) {
    auto state = surface.mount_table.borrow();
    apply_sticky_offsets(nullptr, &state->views, scroll_view);
  } else {
    apply_sticky_offsets(nullptr, nullptr, scroll_view);
  }
}

}  // namespace qel_platform_windows::scroll
