#include "qel_platform_windows/mount/handlers.h"

#include <algorithm>
#include <cmath>

#include "qel_core/css/effect_values.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/style/shared_style.h"
#include "qel_platform_windows/file_drop/file_drop.h"
#include "qel_platform_windows/mount/view_animations.h"
#include "qel_platform_windows/navigation/navigation.h"
#include "qel_platform_windows/selectable_view/selection_owner.h"
#include "qel_platform_windows/view/dirty.h"
#include "qel_platform_windows/view/motion_cache_link.h"

namespace qel_platform_windows::mount {
namespace {

using qel_core::css::FilterKind;
using qel_core::records::EventKind;
using qel_core::style::SharedStyle;
using qel_core::style::StoredFilter;
using view::ViewKind;

// A paint block carries at most this many filters when it is compared for
// composition only; a longer list always repaints.
inline constexpr std::size_t kMaxCompositedFilters = 16;

const SharedStyle& decorations_of(const view::NodePaint& paint) {
  static const SharedStyle kNone;
  return paint.decorations ? *paint.decorations : kNone;
}

// Whether a filter leaves the picture as it is. Blur and brightness are
// applied when the view's picture is composited, so they never count.
bool filter_keeps_picture(const StoredFilter& f) {
  switch (f.kind) {
    case FilterKind::Blur:
    case FilterKind::Brightness:
      return true;
    case FilterKind::Contrast:
    case FilterKind::Opacity:
    case FilterKind::Saturate:
      return f.amount == 1.0f;
    case FilterKind::Grayscale:
    case FilterKind::HueRotate:
    case FilterKind::Invert:
    case FilterKind::Sepia:
      return f.amount == 0.0f;
    case FilterKind::DropShadow:
      return (f.color & 0xFF) == 0;  // a shadow is drawn only when its colour shows
  }
  return false;
}

bool filters_keep_picture(const std::vector<StoredFilter>& filters) {
  return filters.size() <= kMaxCompositedFilters && std::ranges::all_of(filters, filter_keeps_picture);
}

bool same_label(const std::shared_ptr<const std::string>& a, const std::shared_ptr<const std::string>& b) {
  return a == b || (a && b && *a == *b);
}


// Lists a view whose subtree leaves the tree. A removal followed by the
// node's release lists it once; a view listed twice otherwise is only
// forgotten twice, which finds nothing the second time (a batch that
// releases a long list must not search the list for each view).
void note_left_tree(WindowTables& tables, view::View& view) {
  if (!tables.left_tree.empty() && tables.left_tree.back().get() == &view) return;
  tables.left_tree.emplace_back(&view);
}

}  // namespace

void drop_focus_in_subtree(WindowTables& tables, const view::View& view) {
  std::erase_if(tables.focused_views, [&](auto& entry) {
    if (!view::is_ancestor_or_self(*entry.second, view)) return false;
    tables.focus_requests.push_back({std::move(entry.second), WindowTables::FocusRequest::Kind::LeftWindow});
    return true;
  });
  if (tables.focused_field && view::is_ancestor_or_self(*tables.focused_field, view)) {
    if (tables.focused_field->text_field) tables.focused_field->text_field->active = false;
    tables.field_focus_changes.push_back({std::move(tables.focused_field), {}, false});
    tables.focused_field.reset();
  }
}

bool is_compositing_only(const view::NodePaint& a, const view::NodePaint& b) {
  // Another background colour is drawn again (as the whole comparison below
  // would find), without copying a record to compare.
  if (a.background_color != b.background_color) return false;
  const SharedStyle& da = decorations_of(a);
  const SharedStyle& db = decorations_of(b);
  if (!filters_keep_picture(da.filters) || !filters_keep_picture(db.filters)) return false;
  if (a.decorations != b.decorations &&
      !(da.box_shadows == db.box_shadows && da.background_images == db.background_images &&
        da.backdrop_filters == db.backdrop_filters && da.mask_images == db.mask_images &&
        da.clip_path == db.clip_path)) {
    return false;
  }
  view::NodePaint rest = b;
  rest.transition = a.transition;
  rest.motion = a.motion;  // a preset moves the picture, never changes it
  rest.decorations = a.decorations;
  // The wheel reads the layout axis; nothing draws it.
  rest.layout_axis = a.layout_axis;
  if (same_label(rest.accessibility_label, a.accessibility_label)) rest.accessibility_label = a.accessibility_label;
  return rest == a;
}

void unmount_view(WindowTables& tables, view::View& view) {
  view::ViewRef keep(&view);
  note_left_tree(tables, view);
  navigation::keep_transition_snapshots(tables, view);
  switch (view.kind) {
    case ViewKind::Modal:
      if (navigation::remove_layer(tables, view, false)) return;
      break;
    case ViewKind::NavigationStack:
      if (navigation::take_dismissing(tables.navigation, view.node_id)) return;
      navigation::stack_removed(tables, view);
      break;
    default:
      break;
  }
  if (view.kind == ViewKind::NavigationScreen) {
    navigation::screen_removed(tables, view);
    view::remove_from_parent(view);
    const bool at_rest = view.side->translate[0] == 0 && view.side->translate[1] == 0;  // NaN counts as moved
    view::set_side(view, &view::ViewSideRecord::translate, std::array<float, 2>{0, 0});
    if (!at_rest) view::mark_dirty(view);
    return;
  }
  drop_focus_in_subtree(tables, view);
  view::remove_from_parent(view);
}

void release_node(WindowTables& tables, view::View& view) {
  auto& interest = tables.pointer_interest;
  interest.move.erase(view.node_id);
  interest.hover.erase(view.node_id);
  std::erase_if(interest.hover_chain, [&](const view::ViewRef& v) { return v.get() == &view; });
  file_drop::forget_node(tables.drop_targets, view.node_id, true);
  note_left_tree(tables, view);
  if (view.in_motion_cache) {
    if (auto* cache = view::thread_motion_cache()) cache->forget_view(view);
  }
}

void set_frame(WindowTables& tables, view::View& view, view::RectF frame,
               const std::optional<qel_core::records::LayoutTransition>& update) {
  if (view.node_id == qel_core::records::kRootNode || is_window_root(tables, view.node_id)) return;
  if (view.kind == ViewKind::NavigationStack) {
    frame.x = view.frame.x;
    frame.y = view.frame.y;
  }
  if (frame == frame_heading_to(view)) return;
  const view::RectF old = view.frame;
  const bool resized = frame.width != old.width || frame.height != old.height;
  view.frame = frame;
  if (resized) {
    view::mark_dirty(view);
  } else {
    view::mark_moved(view);
  }
  animate_frame(tables, view, old, update);
  switch (view.kind) {
    case ViewKind::Image:
      if (tables.image_loads) tables.image_loads->refresh_request(view);
      break;
    case ViewKind::Canvas:
      if (resized) view::mark_dirty(view);
      break;
    case ViewKind::WebView:
    case ViewKind::NativeComponent:
    case ViewKind::Video:
      fit_hosted_to_frame(view);
      break;
    default:
      break;
  }
}

void set_reported_states(WindowTables& tables, view::View& view, std::uint16_t mask) {
  view.reported_states = mask;
  view.state_flags &= static_cast<std::uint16_t>(mask | view::kStateFocused);
  update_pointer_interest(tables, view);
}

void set_event_flags(WindowTables& tables, view::View& view, view::EventFlags flags) {
  view::set_side(view, &view::ViewSideRecord::event_flags, flags);
  update_pointer_interest(tables, view);
  update_drop_target(tables, view);
  note_accessibility_change(tables, view);
}

void set_paint(WindowTables& tables, view::View& view, std::shared_ptr<const view::NodePaint> paint) {
  qel_util::SharedRecord<view::NodePaint> given(std::move(paint));
  // The record the view shows, sent again (a restyle that came to the same
  // paint) to a view with nothing animating and no motion preset to start:
  // nothing is drawn otherwise, so nothing is marked (a large parent marked
  // would have its whole subtree drawn again). An animated view goes the
  // full way below, where a blend or preset decides.
  if (!view.side->animator && !given->motion && *view.paint_props == *given) {
    view.paint_props = std::move(given);
    return;
  }
  // The record goes to the view without a second reference: a page's views
  // styled alike share one block, and each count of it is an atomic step.
  // Only a view that animates or a paint with a transition may show another
  // block after animate_paint (the blend's target sent again, or a blend's
  // start), so only then is the given one held here as well, for the reads
  // after it.
  const bool hold = view.side->animator || given->transition;
  const qel_util::SharedRecord<view::NodePaint> held = hold ? given : qel_util::SharedRecord<view::NodePaint>{};
  const view::NodePaint* given_block = given.block().get();
  const qel_util::SharedRecord<view::NodePaint> old = std::exchange(view.paint_props, std::move(given));
  const view::NodePaint& given_value = hold ? *held : *view.paint_props;
  if (old->cursor != view.paint_props->cursor) tables.cursor_changed = true;
  if (old->hidden != view.paint_props->hidden || old->pointer_events != view.paint_props->pointer_events) {
    tables.hover_changed = true;
  }
  animate_paint(tables, view, old);
  animate_motion(tables, view);
  if (old->hidden != view.paint_props->hidden) note_accessibility_change(tables, view);
  // A blend that starts shows its start block, which the record did not
  // give: both must need only recompositing to skip the repaint.
  if (is_compositing_only(*old, given_value) &&
      (view.paint_props.block().get() == given_block || is_compositing_only(*old, *view.paint_props))) {
    view::mark_moved(view);
  } else {
    view::mark_dirty(view);
  }
}

void set_transform(view::View& view, std::shared_ptr<const view::NodeTransform> transform) {
  const auto& was = view.side->transform;
  const bool same = was == transform || (was && transform && *was == *transform);
  view::set_side(view, &view::ViewSideRecord::transform, std::move(transform));
  if (!same) view::mark_moved(view);
}

void set_text(WindowTables& tables, view::View& view, const qel_core::records::SetTextLayout& text) {
  qel_util::OptionalBox<view::TextContent> previous = std::exchange(view.text, std::nullopt);
  view::TextContent content{.params = text.params, .layout = text.layout, .box = text.box,
                              .paint = text.paint ? *text.paint : qel_core::records::TextPaint{}};
  if (previous && previous->selection) {
    if (content.selectable()) {
      content.selection = previous->selection;
      const bool same_text =
          previous->params && content.params && previous->params->styled.text == content.params->styled.text;
      if (!same_text && content.selection->active) {
        content.selection->active = false;
        selectable_view::drop_selection_view(view);
      }
    } else {
      selectable_view::drop_selection_view(view);
    }
  } else if (content.selectable()) {
    content.selection.emplace();
  }
  if (previous) tables.retexted.emplace_back(&view);
  static const std::vector<qel_core::text::TextRun> kNoRuns;
  const auto& old_runs = previous && previous->params ? previous->params->styled.runs : kNoRuns;
  const auto& new_runs = content.params ? content.params->styled.runs : kNoRuns;
  animate_text_color(tables, view, old_runs, new_runs);
  previous.reset();  // releases the old lines before the new ones are shown
  view.text = std::move(content);
  view::mark_dirty(view);
  note_accessibility_change(tables, view);
}

void update_pointer_interest(WindowTables& tables, view::View& view) {
  auto& interest = tables.pointer_interest;
  const bool moves = view.side->event_flags.has(EventKind::MouseMove);
  if (moves) {
    interest.move.insert(view.node_id);
  } else {
    interest.move.erase(view.node_id);
  }
  const bool hovers = (view.reported_states & view::kStateHovered) != 0 ||
                      view.side->event_flags.has(EventKind::MouseEnter) || view.side->event_flags.has(EventKind::MouseLeave) ||
                      moves;
  if (hovers) {
    interest.hover.insert(view.node_id);
  } else {
    interest.hover.erase(view.node_id);
    std::erase_if(interest.hover_chain, [&](const view::ViewRef& v) { return v.get() == &view; });
  }
}

void update_drop_target(WindowTables& tables, view::View& view) {
  auto& targets = tables.drop_targets;
  if (!view.side->event_flags.has(EventKind::FileDrop)) {
    file_drop::forget_node(targets, view.node_id);
    return;
  }
  targets.accepting.insert(view.node_id);
  targets.registered = true;
}

void note_accessibility_change(WindowTables& tables, view::View& view) {
  if (tables.accessibility_listening) tables.accessibility_changes.emplace_back(&view);
}

void fit_hosted_to_frame(view::View& view) {
  if (!view.side.holds_block()) return;
  for (auto& entry : view.side.edit().hosted) entry.rect = {0, 0, view.frame.width, view.frame.height};
}

}  // namespace qel_platform_windows::mount
