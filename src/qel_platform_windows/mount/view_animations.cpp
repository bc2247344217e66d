#include "qel_platform_windows/mount/view_animations.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "qel_core/transition/interpolate.h"
#include "qel_platform_windows/input/forget_subtree.h"
#include "qel_platform_windows/mount/handlers.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/surface/tick.h"
#include "qel_platform_windows/view/animator.h"
#include "qel_platform_windows/view/dirty.h"
#include "qel_platform_windows/view/motion_cache_link.h"

namespace qel_platform_windows::mount {
namespace {

namespace vu = qel_core::records;
using qel_core::text::TextRun;
using view::ViewAnimator;
using view::ViewKind;

// Navigation moves these views itself.
bool navigation_moves(const view::View& view) {
  const auto k = static_cast<std::uint8_t>(view.kind);
  if (k >= static_cast<std::uint8_t>(ViewKind::Navigator) && k <= static_cast<std::uint8_t>(ViewKind::Modal)) {
    return true;
  }
  return view.parent() != nullptr && view.parent()->kind == ViewKind::Navigator;
}

ViewAnimator& animator_of(view::View& view) {
  if (!view.side->animator) view.side.edit().animator = std::make_unique<ViewAnimator>();
  return *view.side->animator;
}

void drop_if_idle(view::View& view) {
  if (view.side->animator && view.side->animator->idle()) drop_animator(view);
}

// Lists the view for a frame callback once.
void enlist(WindowTables& tables, view::View& view) {
  ViewAnimator& a = *view.side->animator;
  if (a.registered) return;
  a.registered = true;
  tables.animating.emplace_back(&view);
}

// The untouched block a new view starts with.
bool is_default_paint(const view::NodePaint& p) {
  static const view::NodePaint kDefault;
  return p == kDefault;
}

// The one colour of plain text, or none: every run of that colour, and no
// decoration drawn in a colour of its own.
std::optional<std::uint32_t> single_color(std::span<const TextRun> runs) {
  if (runs.empty()) return std::nullopt;
  const std::uint32_t color = runs.front().style.color;
  for (const TextRun& run : runs) {
    const auto& s = run.style;
    if (s.color != color || s.inline_background) return std::nullopt;
    const bool decorated = s.decoration_lines[0] != 0 || s.decoration_lines[1] != 0;
    if (decorated && s.decoration_color && *s.decoration_color != color) return std::nullopt;
  }
  return color;
}

bool timed(const view::ChannelTiming& timing) { return view::total_ms(timing) > 0; }

}  // namespace

bool animate_removal(WindowTables& tables, view::View& view, const std::optional<vu::LayoutTransition>& remove) {
  if (!remove || view.parent() == nullptr || tables.reduce_motion || navigation_moves(view)) return false;
  if (view.side->animator && view.side->animator->exiting) return true;
  ViewAnimator& a = animator_of(view);
  const float start = a.exit ? a.exit->current : 1.0f;
  a.exiting = true;
  a.exit = view::ExitChannel{view::layout_timing(*remove), start, start, remove->property};
  view::refresh_exit_factors(a);
  enlist(tables, view);
  // A fading view takes the pointer no more: a mouse at rest over it
  // leaves it after the batch, and the cursor is chosen again.
  tables.hover_changed = true;
  tables.cursor_changed = true;
  return true;
}

void animate_frame(WindowTables& tables, view::View& view, const view::RectF& old_frame,
                   const std::optional<vu::LayoutTransition>& update) {
  static constexpr view::RectF kNoFrame{};
  if (!update || old_frame == kNoFrame || tables.reduce_motion || navigation_moves(view)) {
    if (view.side->animator) view.side->animator->frame.reset();
    drop_if_idle(view);
    return;
  }
  const view::RectF target = view.frame;
  view.frame = old_frame;
  ViewAnimator& a = animator_of(view);
  a.frame = view::FrameChannel{view::layout_timing(*update), old_frame, target};
  enlist(tables, view);
}

const view::RectF& frame_heading_to(const view::View& view) {
  return view.side->animator && view.side->animator->frame ? view.side->animator->frame->to : view.frame;
}

void animate_paint(WindowTables& tables, view::View& view, const qel_util::SharedRecord<view::NodePaint>& old) {
  const view::NodePaint& old_paint = *old;
  // The new record stays held (by the caller) while `next` is read.
  const view::NodePaint& next = *view.paint_props;
  if (view.side->animator && view.side->animator->paint && view.side->animator->paint->to == next && !tables.reduce_motion) {
    // The block the blend is heading for, sent again: the blend goes on
    // from where it stands.
    view.paint_props = old;
    return;
  }
  bool start = false;
  view::ChannelTiming timing;
  if (next.transition && !tables.reduce_motion && next.transition->properties != 0) {
    timing = view::spec_timing(*next.transition);
    start = timed(timing) && !is_default_paint(old_paint) &&
            qel_core::transition::groups_differ(old_paint, next, next.transition->properties);
  }
  if (!start) {
    if (view.side->animator) view.side->animator->paint.reset();
    drop_if_idle(view);
    return;
  }
  const std::uint8_t groups = next.transition->properties;
  qel_core::transition::VisualRecord from{next, {}};
  qel_core::transition::interpolate_visual(from, {old_paint, {}}, {next, {}}, groups, 0);
  ViewAnimator& a = animator_of(view);
  a.paint = view::PaintChannel{timing, std::move(from.paint), next, groups};
  // The view shows the start block until the first step.
  view.paint_props = a.paint->from;
  enlist(tables, view);
}

void animate_motion(WindowTables& tables, view::View& view) {
  const std::optional<vu::MotionPreset>& wanted = view.paint_props->motion;
  ViewAnimator* running = view.side->animator.get();
  if (!wanted || tables.reduce_motion) {
    if (running && running->preset) {
      running->preset.reset();
      view::refresh_exit_factors(*running);
      view::mark_moved(view);
      drop_if_idle(view);
    }
    return;
  }
  // The same preset sent again goes on from where it stands.
  if (running && running->preset && running->preset->spec == *wanted) return;
  ViewAnimator& a = animator_of(view);
  a.preset = view::PresetChannel{.spec = *wanted};
  view::refresh_exit_factors(a);
  enlist(tables, view);
}

void animate_text_color(WindowTables& tables, view::View& view, std::span<const TextRun> old_runs,
                        std::span<const TextRun> new_runs) {
  const auto& spec = view.paint_props->transition;
  std::optional<view::ChannelTiming> timing;
  if (spec && !tables.reduce_motion && (spec->properties & qel_core::transition::kColors) != 0 &&
      !new_runs.empty()) {
    timing = view::spec_timing(*spec);
    if (!timed(*timing)) timing.reset();
  }
  ViewAnimator* a = view.side->animator.get();
  const std::optional<std::uint32_t> to = single_color(new_runs);
  const std::optional<std::uint32_t> from = single_color(old_runs);
  if (!timing || !to || !from) {
    // Nothing starts: a change running towards another colour stops.
    if (a && a->text_color && (!to || a->text_color->to != *to)) a->text_color.reset();
    drop_if_idle(view);
    return;
  }
  if (*to == *from) return;
  if (a && a->text_color && a->text_color->to == *to) return;  // already on its way there
  ViewAnimator& animator = animator_of(view);
  const std::uint32_t start = animator.text_color ? animator.text_color->current : *from;
  animator.text_color = view::TextColorChannel{*timing, start, *to, start};
  enlist(tables, view);
}

void animate_appearance(WindowTables& tables, view::View& view, const std::optional<vu::LayoutTransition>& create) {
  if (view.side->animator && !view.side->animator->registered) {
    if (view.side->animator->idle()) {
      drop_animator(view);
    } else {
      enlist(tables, view);
    }
  }
  static constexpr view::RectF kNoFrame{};
  if (!create || !(view.frame == kNoFrame) || tables.reduce_motion || navigation_moves(view) ||
      vu::exempt_from_layout_animation(view.kind)) {
    return;
  }
  ViewAnimator& a = animator_of(view);
  view::start_progress(a, *create);
  enlist(tables, view);
  view::mark_dirty(view);
}

void cancel_exit(WindowTables& tables, view::View& view) {
  // A view that an exiting ancestor was to take away is back.
  for (view::View* p = view.parent(); p != nullptr; p = p->parent()) {
    if (p->side->animator) std::erase_if(p->side->animator->carried, [&](const auto& w) { return w.refers_to(&view); });
  }
  if (!view.side->animator || !view.side->animator->exiting) return;
  view.side->animator->exiting = false;
  view.side->animator->exit.reset();
  view::refresh_exit_factors(*view.side->animator);
  view::mark_moved(view);
  // The views removed inside it were left to its exit: they go now.
  for (const auto& weak : std::exchange(view.side->animator->carried, {})) {
    const view::ViewRef carried = weak.lock();
    if (carried && carried.get() != &view && view::is_ancestor_or_self(*carried, view)) unmount_view(tables, *carried);
  }
  drop_if_idle(view);
}

void drop_animator(view::View& view) {
  view::set_side(view, &view::ViewSideRecord::animator, nullptr);
  if (view.in_motion_cache) {
    if (auto* cache = view::thread_motion_cache()) cache->forget_view(view);
  }
}

namespace {

// A removed view whose fade has not begun, inside a view that is itself
// removed, does not fade on its own: the ancestor's fade takes it away.
void carry_nested_exit(view::View& view) {
  ViewAnimator& a = *view.side->animator;
  if (!a.exiting || !a.exit || a.exit->timing.start) return;
  for (view::View* p = view.parent(); p != nullptr; p = p->parent()) {
    if (p->side->animator && p->side->animator->exiting) {
      a.exit.reset();
      a.exiting = false;
      view::refresh_exit_factors(a);
      p->side->animator->carried.emplace_back(&view);
      return;
    }
  }
}

// One frame of a view's animations; the answer keeps the callback while
// any channel runs.
surface::FrameAnswer step_view(surface::Surface& surface, view::View& view, double now) {
  if (!view.side->animator) return {};
  if (!view::root_has_host(view)) {
    // Off its window: no capture of it is drawn. It goes on only while it
    // hangs in a tree and is still the view of its node (an exiting view has
    // left the table already); otherwise it stops and keeps its animations
    // for a later start.
    if (view.in_motion_cache) {
      if (auto* cache = view::thread_motion_cache()) cache->forget_view(view);
    }
    bool mapped = true;
    if (!view.side->animator->exiting && !surface.mount_table.is_borrowed_mut()) {
      auto table = surface.mount_table.borrow();
      auto it = table->views.find(view.node_id);
      mapped = it != table->views.end() && it->second.get() == &view;
    }
    if (view.parent() == nullptr || !mapped) {
      view.side->animator->registered = false;
      return {};
    }
  }
  carry_nested_exit(view);
  const view::StepResult result = view::step_animator(view, now);
  // Content hosted in a child window of its own fills the view as it grows
  // or shrinks.
  if (!result.exit_finished && view.kind >= ViewKind::WebView && view.kind <= ViewKind::Video) {
    fit_hosted_to_frame(view);
  }
  if (result.running) return {2, result.wake.value_or(std::numeric_limits<double>::quiet_NaN())};
  view.side->animator->registered = false;
  if (result.exit_finished) {
    drop_animator(view);
    unmount_view(*surface.window_tables.borrow_mut(), view);
    input::forget_left_views(surface);
    return {};
  }
  drop_if_idle(view);
  return {};
}

}  // namespace

void run_view_animations(surface::Surface& surface) {
  std::vector<view::ViewRef> views = std::exchange(surface.window_tables.borrow_mut()->animating, {});
  if (views.empty()) return;
  const std::uint64_t key = surface.key;
  {
    auto callbacks = surface.frame_callbacks.borrow_mut();
    for (view::ViewRef& v : views) {
      callbacks->push_back(surface::FrameCallback{
          [key, v = std::move(v)](double now) -> surface::FrameAnswer {
            surface::SurfaceRef s = surface::surface_for_window(key);
            if (!s) return {};
            return step_view(*s, *v, now);
          },
          1, surface::surface_now(surface)});
    }
  }
  surface::ensure_ticker(surface);
}

}  // namespace qel_platform_windows::mount
