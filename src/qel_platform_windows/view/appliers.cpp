#include "qel_platform_windows/view/appliers.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_set>

#include "qel_core/paint/display_list.h"
#include "qel_platform_windows/view/animated_values.h"
#include "qel_platform_windows/view/dirty.h"

namespace qel_platform_windows::view {
namespace {

namespace vu = qel_core::records;

// How far an offset may lie beyond its range before the view settles back.
inline constexpr float kSettleSlack = 0.5f;

bool same_url(const std::shared_ptr<const std::string>& a, const std::shared_ptr<const std::string>& b) {
  return a == b || (a && b && *a == *b);
}

bool same_source(const std::optional<vu::ImageSourceSpec>& a, const std::optional<vu::ImageSourceSpec>& b) {
  if (!a || !b) return !a && !b;
  const bool same_bytes = a->bytes == b->bytes || (a->bytes && b->bytes && *a->bytes == *b->bytes);
  return same_url(a->url, b->url) && same_bytes && a->size == b->size && a->flags == b->flags &&
         a->decoder == b->decoder;
}

// Hands the scroll code an offset to animate to; it starts the animation
// once the batch is applied.
void animate_to(ScrollState& s, float x, float y, float duration_ms) {
  s.animation = ScrollAnimation{x, y, duration_ms};
}

// Moves the positions a gesture or an animation holds by the inserted
// content's extent, so that the motion goes on relative to the content.
void shift_phase(PhaseData& data, float dx, float dy) {
  const auto shift = [dx, dy](Vec2& p) { p = {p[0] + dx, p[1] + dy}; };
  if (auto* drag = std::get_if<DragPhase>(&data)) shift(drag->start);
  if (auto* wheel = std::get_if<WheelPhase>(&data)) {
    shift(wheel->target);
    shift(wheel->from);
  }
  if (auto* animation = std::get_if<ScrollAnimationPhase>(&data)) {
    shift(animation->from);
    shift(animation->to);
  }
}

// The current scale kept inside the zoom range; a NaN bound is ignored.
float clamped_zoom(const ScrollState& s) {
  if (!s.zooms()) return 1.0f;
  float scale = s.zoom_scale;
  if (!std::isnan(s.config.max_zoom)) scale = std::min(scale, s.config.max_zoom);
  if (!std::isnan(s.config.min_zoom)) scale = std::max(scale, s.config.min_zoom);
  return scale;
}

// The first view with `node` in a depth-first walk of the subtree.
View* find_in_subtree(View& top, NodeId node) {
  std::vector<View*> stack{&top};
  while (!stack.empty()) {
    View* v = stack.back();
    stack.pop_back();
    if (v->node_id == node) return v;
    for (auto it = v->children().rbegin(); it != v->children().rend(); ++it) stack.push_back(it->get());
  }
  return nullptr;
}

// A new main source: the picture shown so far stays as the previous image
// until the new one has faded in over it (an older previous one goes). A
// view whose source is now empty keeps nothing.
void keep_previous(ImageState& image, std::optional<vu::ImageSourceSpec> old_source) {
  const bool new_source = image.first.source.has_value();
  if (new_source && image.first.decoded && image.first.load_state == kImageSlotLoaded) {
    image.previous.decoded = std::move(image.first.decoded);
    image.previous.source = std::move(old_source);
    image.previous.load_state = kImageSlotLoaded;
  } else if (!new_source) {
    image.previous = {};
  }
}

}  // namespace

void ImageSlot::reset_load() {
  decoded.reset();
  if (auto completion = std::exchange(pending_completion, nullptr)) completion();
  load_state = 0;
}

void set_image_source(const ApplierContext& context, View& view, const vu::SetImageSource& record) {
  if (view.kind != ViewKind::Image || !record.image) return;
  const vu::ImageUpdate& update = *record.image;
  if (!view.image) view.image = std::make_unique<ImageState>();
  ImageState& image = *view.image;
  image.window_key = context.window_key;
  image.node = view.node_id;
  const bool first_changed = !same_source(image.first.source, update.source);
  const bool second_changed = !same_source(image.second.source, update.second);
  image.display = update.display;
  std::optional<vu::ImageSourceSpec> old_source = std::exchange(image.first.source, update.source);
  image.flags = update.flags;

  if (!first_changed && !second_changed) {
    mark_dirty(view);
    if (context.image_loads) context.image_loads->refresh_request(view);
    return;
  }
  if (second_changed) {
    ++image.second.generation;
    image.second.source = update.second;
    image.second.reset_load();
    image.second_fade = 1.0f;
  }
  if (first_changed) {
    ++image.first.generation;
    keep_previous(image, std::move(old_source));
    image.first.reset_load();
  }
  mark_dirty(view);
  if (view.frame.width > 0 || view.frame.height > 0) {
    image.deferred_load = false;
    if (context.image_loads) context.image_loads->start_load(view);
  } else if (!image.deferred_load) {
    // One posted load per view until a source arrives while it has a size;
    // a failed post keeps the flag, and a later source or frame loads.
    image.deferred_load = true;
    if (context.image_loads) context.image_loads->post_deferred_load(context.window_key, view.node_id);
  }
}

void set_scroll_flags(View& view, const vu::SetScrollSettings& flags) {
  ScrollState* s = view.scroll.get();
  if (s == nullptr) return;
  s->horizontal = flags.horizontal != 0;
  if (flags.indicator_wanted != 0) {
    s->indicator_shown = flags.custom_bar == 0;
  } else {
    s->indicator_shown = false;
    s->indicator_opacity = 0;
  }
  const bool mirrored = flags.horizontal != 0 && flags.mirrored != 0;
  const bool changed = mirrored != s->mirrored;
  s->mirrored = mirrored;
  if (!changed) return;
  // The offset counts from the edge the content starts at, which moved: the
  // view starts over there, as the engine's record of it does.
  s->offset[0] = 0;
  mark_dirty(view);
}

void set_scroll_content_size(View& view, float width, float height) {
  ScrollState* s = view.scroll.get();
  if (s == nullptr) return;
  s->content_size = {width, height};
  const auto& in = s->config.insets;  // top, left, bottom, right
  float max_x = std::max(0.0f, in[1] + in[3] + width * s->zoom_scale - view.frame.width);
  float max_y = std::max(0.0f, in[0] + in[2] + height * s->zoom_scale - view.frame.height);
  if (!s->zooms()) {
    (s->horizontal ? max_y : max_x) = 0;
  } else {
    mark_dirty(view);
  }
  if ((max_y + kSettleSlack < s->offset[1] || max_x + kSettleSlack < s->offset[0]) && !s->settle_pending) {
    s->settle_pending = true;
  }
  mark_dirty(view);
}

void shift_scroll_offset(View& view, float dx, float dy) {
  ScrollState* s = view.scroll.get();
  if (s == nullptr) return;
  ++s->shift_count;
  if (!s->zooms()) (s->horizontal ? dy : dx) = 0;
  shift_phase(s->phase_data, dx, dy);
  if (s->animation) {
    s->animation->x += dx;
    s->animation->y += dy;
  }
  s->shifted = true;
  if (dx != 0 || dy != 0) s->offset = {s->offset[0] + dx, s->offset[1] + dy};
}

void set_scroll_config(View& view, const vu::ScrollConfig& config) {
  ScrollState* s = view.scroll.get();
  if (s == nullptr) return;
  const vu::ScrollConfig& old = s->config;
  const bool zoom_range_changed = (old.min_zoom < old.max_zoom) != (config.min_zoom < config.max_zoom) ||
                                  old.center_content != config.center_content;
  const bool geometry_changed = old.insets != config.insets || (config.zoom_enabled != 0 && zoom_range_changed);
  const bool refresh_changed = old.refresh_offset != config.refresh_offset;
  s->config = config;
  s->smooth_wheel = config.smooth_wheel != 0;
  const float target_scale = clamped_zoom(*s);
  if (config.enabled == 0 && s->phase() != phase::kIdle) s->phase_data = IdlePhase{};
  const bool rescroll = s->refreshing && !s->horizontal && refresh_changed && s->offset[1] < 0 &&
                        s->phase() != phase::kDragging;
  if (s->zoom_scale != target_scale) s->zoom_scale = target_scale;
  if (geometry_changed || refresh_changed) mark_dirty(view);
  if (rescroll) animate_to(*s, s->offset[0], -s->refresh_offset(), kRefreshAnimationMs);
}

void set_refreshing(View& view, bool refreshing) {
  ScrollState* s = view.scroll.get();
  if (s == nullptr || s->horizontal || s->refreshing == refreshing) return;
  s->refreshing = refreshing;
  if (refreshing) {
    s->refresh_closing = false;
  } else if (s->offset[1] < 0) {
    s->refresh_closing = true;
  } else {
    // Ended in place: the refresh indicator stops.
    s->refresh_closing = false;
    s->spinner_start.reset();
    s->spinner_angle = 0;
  }
  mark_dirty(view);
  if (s->phase() == phase::kDragging) return;
  if (refreshing && s->offset[1] <= kSettleSlack) {
    animate_to(*s, s->offset[0], -s->refresh_offset(), kRefreshAnimationMs);
  } else if (!refreshing && s->offset[1] < 0) {
    animate_to(*s, s->offset[0], 0, kRefreshAnimationMs);
  }
}

void set_sticky_headers(View& scroll_view, std::vector<std::optional<vu::StickyEntry>> entries) {
  ScrollState* s = scroll_view.scroll.get();
  if (s == nullptr) return;
  std::vector<std::optional<vu::StickyEntry>> old = std::exchange(s->sticky, std::move(entries));
  if (s->sticky.empty()) s->stuck_children.clear();
  const auto listed = [&](NodeId header) {
    return std::ranges::any_of(s->sticky, [&](const auto& e) { return e && e->header == header; });
  };
  for (const auto& entry : old) {
    if (!entry || listed(entry->header)) continue;
    // The header is found in the scroll view's own subtree: while mounting
    // applies a batch the view table is not to be consulted.
    if (View* header = find_in_subtree(scroll_view, entry->header)) {
      set_side(*header, &ViewSideRecord::translate, std::array<float, 2>{0, 0});
      mark_dirty(*header);
    }
  }
}

void set_canvas_display_list(const ApplierContext& context, View& view,
                             std::shared_ptr<const vu::CanvasDisplayList> list) {
  CanvasState* canvas = view.canvas.get();
  if (canvas == nullptr) return;
  const std::span<const std::string> sources =
      list ? list->image_sources() : std::span<const std::string>{};
  const std::unordered_set<std::string_view> drawn(sources.begin(), sources.end());
  std::erase_if(canvas->images, [&](const auto& entry) { return !drawn.contains(entry.first); });
  std::vector<std::string_view> missing;
  for (const std::string& source : sources) {
    if (!canvas->images.contains(source) && std::ranges::find(missing, source) == missing.end()) {
      missing.push_back(source);
    }
  }
  if (canvas->images.size() > kMaxCanvasImages) canvas->images.clear();
  canvas->list = std::move(list);
  const qel_core::paint::DisplayList* display = canvas->list ? canvas->list->display_list() : nullptr;
  if (display) {
    canvas->slots = display->slots;
  } else {
    canvas->slots.clear();
  }
  write_animated_slots(view);
  canvas->index.reset();
  canvas->slot_regions.clear();
  canvas->slot_cached.clear();
  canvas->drop_pictures();
  ++canvas->version;
  canvas->pending_draw = nullptr;
  canvas->pending_read = nullptr;
  if (context.image_loads) {
    const float scale = std::max(context.scale, 1.0f);
    // The list is kept by the canvas, so the views into its sources stay valid.
    for (std::string_view source : missing) context.image_loads->load_canvas_image(view, std::string(source), scale);
  }
  mark_dirty(view);
}

}  // namespace qel_platform_windows::view
