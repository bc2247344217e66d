#include "qel_platform_windows/render/draw_view.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "qel_core/image/source.h"
#include "qel_core/paint/paint.h"
#include "qel_core/style/shared_style.h"
#include "qel_platform_windows/canvas/draw_view.h"
#include "qel_platform_windows/compose/host_layers.h"
#include "qel_platform_windows/decor/backdrop_filter.h"
#include "qel_platform_windows/decor/background.h"
#include "qel_platform_windows/decor/borders.h"
#include "qel_platform_windows/decor/filters.h"
#include "qel_platform_windows/decor/layer.h"
#include "qel_platform_windows/decor/mask.h"
#include "qel_platform_windows/decor/shadows.h"
#include "qel_platform_windows/shader/inputs.h"
#include "qel_platform_windows/shader/shader_state.h"
#include "qel_platform_windows/text/text_content.h"
#include "qel_platform_windows/image/fit.h"
#include "qel_platform_windows/image/frame_bitmap.h"
#include "qel_platform_windows/image/view_loads.h"
#include "qel_platform_windows/popup/overlay_windows.h"
#include "qel_platform_windows/render/motion_cache.h"
#include "qel_platform_windows/render/scroll_indicator.h"
#include "qel_platform_windows/text/draw_runs.h"
#include "qel_platform_windows/text/lines.h"
#include "qel_platform_windows/view/animator.h"
#include "qel_platform_windows/view/animated_values.h"
#include "qel_platform_windows/view/child_cull.h"
#include "qel_platform_windows/view/paint_order.h"
#include "qel_platform_windows/view/placement.h"
#include "qel_util/log.h"

namespace qel_platform_windows::render {

namespace {

constexpr float kMaxF = std::numeric_limits<float>::max();

// The pixel count for `length` DIPs at `k` pixels per DIP: at least 1,
// NaN and negative giving 0 first, saturating above the u32 range.
std::uint32_t layer_pixels(float length, float k) {
  const double px = std::ceil(static_cast<double>(length) * k);
  const std::uint32_t n = !(px > 0) ? 0u : px >= 4294967040.0 ? 4294967295u : static_cast<std::uint32_t>(px);
  return std::max(n, 1u);
}

bool visible_colour(float width, std::uint32_t colour) { return width > 0 && (colour & 0xFF) != 0; }

bool has_visible_border(const view::NodePaint& p) {
  const qel_core::paint::BorderSides sides = decor::border_sides(p);
  return !qel_core::paint::edges_are_plain(sides) && qel_core::paint::has_visible_border(sides);
}

bool has_own_content(const view::View& v) { return v.text.has_value() || v.image || v.canvas; }

bool hosts_drawn_by_view(const view::View& v) {
  return std::ranges::all_of(v.side->hosted, [](const view::HostedEntry& h) { return h.content->drawn_by_view(); });
}

// A view with a backdrop material leaves its placement for the window's
// system backdrop; nothing is drawn for it.
void note_backdrop_region(RenderPass& pass, const view::View& v, const Mat4& world) {
  if (v.paint_props->backdrop_material == 0 || !pass.backdrop_regions) return;
  const Radii radii = scale_radii(v.paint_props->radii, v.frame.width, v.frame.height);
  if (auto placed = pixel_placement(pass, world, v.frame.width, v.frame.height, radii)) {
    pass.backdrop_regions->push_back(*placed);
  }
}

// The view's hosts, in order: a composited one leaves its placement, the
// others draw at their place and leave their bounds in pixels.
void draw_hosts(RenderPass& pass, view::View& v, const Mat4& world, const Radii& radii) {
  const std::vector<view::HostedEntry> hosts = v.side->hosted;  // each host kept alive while it draws
  for (const view::HostedEntry& h : hosts) {
    const Mat4 m = transform::mul_mat4(Mat4::translation(h.rect.x, h.rect.y), world);
    if (h.content->composited(pass.host_window)) {
      if (auto placed = pixel_placement(pass, m, h.rect.width, h.rect.height, radii)) {
        pass.host_placements.push_back({h.content, *placed});
        // What is drawn after a composited host goes above its visual.
        pass.layer_pending = true;
      }
      continue;
    }
    pass.set_matrix(m);
    h.content->draw(pass, h.rect.width, h.rect.height);
    if (!transform::is_affine_2d(m)) continue;
    const RectF b = transform::transform_rect_bounds(m, {0, 0, h.rect.width, h.rect.height});
    const float s = pass.scale();
    pass.native_placements.push_back(
        {h.content, pixel_edge(b.left * s), pixel_edge(b.top * s), pixel_edge(b.right * s), pixel_edge(b.bottom * s)});
  }
}

// The local box grown by the outset, with the hosted rectangles. Inline:
// a rectangle handed back by a call is stored in two halves and loaded
// whole at once, a stall on every view drawn.
[[gnu::always_inline]] inline RectF local_bounds(const view::View& v) {
  const float e = std::max(paint_outset(*v.paint_props), 0.0f) + 1;
  RectF b{-e, -e, v.frame.width + e, v.frame.height + e};
  for (const view::HostedEntry& h : v.side->hosted) {
    b = {std::min(b.left, h.rect.x), std::min(b.top, h.rect.y), std::max(b.right, h.rect.x + h.rect.width),
         std::max(b.bottom, h.rect.y + h.rect.height)};
  }
  return b;
}

// The view's damage is taken by this frame; it keeps where it was drawn,
// and its ancestors are marked drawn up to the first one already marked.
void record_drawn(view::View& v, const RectF& visible) {
  v.visible_rect = view::PixelRect{visible.left, visible.top, visible.right, visible.bottom};
  v.damage.reset();
  v.subtree_damaged = false;
  for (view::View* a = &v; a != nullptr && !a->drawn; a = a->parent()) a->drawn = true;
}

// The rectangle of a child that draws nothing at all: it meets no damage.
constexpr RectF kNoBounds{kMaxF, kMaxF, -kMaxF, -kMaxF};

// Whether a frame whose damage misses the view does no more with it than
// keep its marks as the frame before left them, as long as the view, its
// parent's matrix and the clip stay the same: a leaf (or a view that clips
// its children, `leaf_like`) without hosts, a drawn matrix (transform steps
// or an animator), animated values, mask, shader or text field.
bool cull_skippable(const view::View& v, bool leaf_like) {
  const view::NodePaint& p = *v.paint_props;
  return leaf_like && v.side->hosted.empty() && !view::may_have_drawn_matrix(v) && !v.side->animated && !v.side->shader_state &&
         !v.text_field && !(p.decorations && !p.decorations->mask_images.empty());
}

bool meets_any(const std::vector<RectF>& rects, const RectF& r) {
  return std::ranges::any_of(rects, [&](const RectF& d) { return overlaps(d, r); });
}

std::uint64_t t_window_passes = 0;

// effective_opacity, inline for the walk.
[[gnu::always_inline]] inline float opacity_of(const view::View& v) {
  // An eased drive may overshoot; the drawn opacity stays within 0 ... 1.
  // Read through the record's pointer: an optional handed back by value is
  // stored and loaded again at once.
  const view::AnimatedValues* animated = v.side->animated.get();
  const float own =
      animated && animated->opacity ? std::clamp(*animated->opacity, 0.0f, 1.0f) : v.paint_props->opacity;
  return own * v.side->transition_opacity * (v.side->animator ? v.side->animator->opacity : 1.0f);
}

// What draw_view does before the view's world matrix: the record entry
// reset, and the view's opacity; false when the view draws nothing (its
// marks cleared).
bool enter_view(RenderPass& pass, view::View& v, bool as_root, view::ChildCullEntry* entry, float& opacity);
// The rest of draw_view, under the view's world matrix; `translated` when
// that matrix is known to be a translation.
void draw_in_world(RenderPass& pass, view::View& v, const Mat4& world, float opacity, bool as_root,
                   view::ChildCullEntry* entry, bool translated);

// One child in its parent's paint, its record entry written when given. An
// overlay shown by its own popup window is drawn there. Under a parent
// placed by a translation (`parent_translated`, tested once for all its
// children), a child outside a scroll view with no matrix of its own is
// placed by the sum of the offsets, as the product of the two
// translations gives it.
void draw_child(RenderPass& pass, view::View& parent, view::View& child, const Mat4& parent_world,
                bool parent_translated, view::ChildCullEntry* entry = nullptr) {
  if (popup::shown_in_popup(child)) {
    if (pass.record_visible) clear_drawn_marks(child);
    if (entry != nullptr) {
      entry->bounds = kNoBounds;
      entry->skippable = false;
    }
    return;
  }
  if (parent_translated && !parent.scroll && !view::may_have_drawn_matrix(child)) {
    float opacity = 1;
    if (!enter_view(pass, child, false, entry, opacity)) return;
    const Mat4 world = Mat4::translation((child.frame.x + child.side->translate[0]) + parent_world.m[12],
                                         (child.frame.y + child.side->translate[1]) + parent_world.m[13],
                                         0.0f + parent_world.m[14]);
    draw_in_world(pass, child, world, opacity, false, entry, true);
    return;
  }
  // Outside a scroll view the placement is the child's offset (what
  // local_transform gives), made here with no call.
  const Mat4 local = parent.scroll ? view::local_transform(parent, child.frame, child.side->translate[0], child.side->translate[1])
                                   : Mat4::translation(child.frame.x + child.side->translate[0],
                                                       child.frame.y + child.side->translate[1]);
  draw_view(pass, child, parent_world, local, false, entry);
}

// How many children ahead the walk over a wide view's children asks for
// a child's record. Each child's cull reads its flags, frame, side and
// paint pointers and child list, all four cache lines of the view; a
// child outside the window is done with in a few dozen nanoseconds, less
// than one load from memory takes, so that a walk that waits for each
// child's lines in turn spends most of its time waiting. Views made one
// after another do not lie evenly apart (the allocator's chunks, other
// allocations between them), which the hardware's stride prediction
// would need.
constexpr std::size_t kPrefetchAhead = 8;

[[gnu::always_inline]] inline void prefetch_view(const view::View& v) {
  const char* bytes = reinterpret_cast<const char*>(&v);
  for (std::size_t at = 0; at < sizeof(view::View); at += 64) __builtin_prefetch(bytes + at);
}

// Each child drawn in order, the records of the ones a few places ahead
// asked for as it goes.
void draw_children_in_order(RenderPass& pass, view::View& parent, const Mat4& parent_world, bool translated) {
  const auto& children = parent.children();
  const std::size_t n = children.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kPrefetchAhead < n) prefetch_view(*children[i + kPrefetchAhead]);
    draw_child(pass, parent, *children[i], parent_world, translated);
  }
}

// The children of a view with many of them in a window frame of the
// damage: by their record (view/child_cull.h) when the window's previous
// frame left it under the same matrix, clip and scale; else each one, the
// record made anew when the previous frame saw the same matrix, clip and
// scale (a view that moves every frame, scrolled content, makes none).
void draw_culled_children(RenderPass& pass, view::View& parent, const Mat4& parent_world) {
  view::ChildCull& record = view::child_cull_of(parent);
  const auto& children = parent.children();
  const std::vector<RectF>& dirty = *pass.dirty_rects;
  const RectF clip = pass.current_clip().value_or(kUnboundedRect);
  const bool same_place = record.pass != 0 && record.pass == pass.cull_previous && record.world == parent_world &&
                          record.clip == clip && record.scale == pass.scale();
  const bool usable = same_place && record.built && record.entries.size() == children.size();
  const bool build = same_place && !usable;
  record.pass = 0;
  record.dropped = false;
  // Changes while the children draw are noted in the entries being used or
  // made.
  record.built = usable || build;
  if (build) record.entries.resize(children.size());
  const bool translated = transform::is_translation_3d(parent_world);
  if (!usable && !build) {
    draw_children_in_order(pass, parent, parent_world, translated);
  } else {
    // Every entry is written as its child is visited.
    for (std::size_t i = 0; i < children.size() && i < record.entries.size(); ++i) {
      view::ChildCullEntry& e = record.entries[i];
      if (usable && e.skippable && !e.changed && !meets_any(dirty, e.bounds)) continue;
      view::View& child = *children[i];
      child.cull_slot = static_cast<std::uint32_t>(i);
      // A change noted while it draws stays noted for the next frame.
      e.changed = false;
      draw_child(pass, parent, child, parent_world, translated, &e);
    }
  }
  if (record.dropped) return;
  record.pass = pass.cull_pass;
  record.world = parent_world;
  record.clip = clip;
  record.scale = pass.scale();
}

// One loaded image of the view (the frame its playback shows, for an
// animated one) fitted into its box, through the tint and blur effects
// when the view asks for them, at the pass's opacity.
void draw_slot_image(RenderPass& pass, const view::View& v, const view::ImageSlot& slot,
                     const image::SlotImage& loaded) {
  std::shared_ptr<image::ImageFrame> frame = loaded.hit.frame;
  if (loaded.playback) frame = image::frame_to_draw(*loaded.playback, loaded.hit.frame);
  if (!frame || frame->width == 0 || frame->height == 0 || v.frame.width <= 0 || v.frame.height <= 0) return;
  // The natural size: the declared one, else the image's own (pixels over
  // the density its name gives, "@2x" and the like).
  const image::NaturalSize& n = loaded.hit.natural_size;
  float iw = static_cast<float>(frame->width), ih = static_cast<float>(frame->height);
  if (slot.source && slot.source->size && (*slot.source->size)[0] > 0 && (*slot.source->size)[1] > 0) {
    iw = (*slot.source->size)[0], ih = (*slot.source->size)[1];
  } else if (n.kind == image::NaturalSize::Kind::pixels && n.width > 0 && n.height > 0) {
    const float density = slot.source && slot.source->url ? qel_core::image::scale_from_name(*slot.source->url) : 1;
    iw = static_cast<float>(n.width) / density, ih = static_cast<float>(n.height) / density;
  } else if (n.kind == image::NaturalSize::Kind::vector && n.vector_width > 0 && n.vector_height > 0) {
    iw = n.vector_width, ih = n.vector_height;
  }
  const view::ImageState& state = *v.image;
  const RectF dest = image::fitted_image_rect(state.display, v.frame.width, v.frame.height, iw, ih);
  if (!(dest.width() > 0) || !(dest.height() > 0)) return;
  // Shrunk to less than half on screen: the filter that averages.
  const auto interpolation = static_cast<float>(frame->width) > 2 * dest.width() * pass.scale()
                                 ? os::draw::InterpolationMode::high_quality_cubic
                                 : os::draw::InterpolationMode::linear;
  float sigma = 0;
  if (state.display.blur > 0) {
    // The blur radius in the frame's pixels, halved.
    const float px = dest.width() / static_cast<float>(frame->width) * pass.scale();
    const float py = dest.height() / static_cast<float>(frame->height) * pass.scale();
    sigma = state.display.blur * 0.5f / std::max(std::min(px, py), 1e-6f);
  }
  const os::Ref<os::draw::Bitmap> bitmap = state.display.tint || sigma > 0
                                               ? image::effect_bitmap(*frame, pass.context(), state.display.tint, sigma)
                                               : image::frame_bitmap(*frame, pass.context());
  if (!bitmap) return;
  // A picture larger than its box (cover, or a position that pushes it
  // out) is drawn from the part the box shows only: its edge pixels are
  // sampled inside that part, not from the texels cropped away.
  const RectF shown{std::max(dest.left, 0.0f), std::max(dest.top, 0.0f), std::min(dest.right, v.frame.width),
                    std::min(dest.bottom, v.frame.height)};
  if (!(shown.width() > 0) || !(shown.height() > 0)) return;
  if (shown == dest) {
    pass.context().draw_bitmap(*bitmap, &dest, pass.primitive_opacity, interpolation, nullptr);
    return;
  }
  const os::draw::SizeF size = bitmap->size();
  const float sx = size.width / dest.width(), sy = size.height / dest.height();
  const RectF source{(shown.left - dest.left) * sx, (shown.top - dest.top) * sy, (shown.right - dest.left) * sx,
                     (shown.bottom - dest.top) * sy};
  pass.context().draw_bitmap(*bitmap, &shown, pass.primitive_opacity, interpolation, &source, nullptr, true);
}

// The image view's pictures. While no main image shows, or while the main
// one fades in, the image shown before its source changed and the
// placeholder are drawn under it at full opacity; the fading image goes
// over them in a layer of its fade's opacity (nothing of it at 0, no layer
// once it is whole).
void draw_image(RenderPass& pass, const view::View& v) {
  if (v.kind != view::ViewKind::Image || !v.image) return;
  const view::ImageState& state = *v.image;
  const auto* main = static_cast<const image::SlotImage*>(state.first.decoded.get());
  const bool fading = main && main->fade != image::FadeState::none;
  if (!main || fading) {
    for (const view::ImageSlot* under : {&state.previous, &state.second}) {
      if (const auto* shown = static_cast<const image::SlotImage*>(under->decoded.get())) {
        draw_slot_image(pass, v, *under, *shown);
      }
    }
  }
  if (!main) return;
  const float t = fading ? main->opacity : 1.0f;
  if (!(t > 0)) return;
  if (t >= 1) {
    draw_slot_image(pass, v, state.first, *main);
    return;
  }
  pass.push_layer(t, nullptr, kUnboundedRect, true);
  draw_slot_image(pass, v, state.first, *main);
  pass.pop();
}

}  // namespace

std::int32_t pixel_edge(float v) {
  const double r = std::round(static_cast<double>(v));
  return !(r == r) ? 0 : r >= 2147483647.0 ? 2147483647 : r <= -2147483648.0 ? -2147483647 - 1 : static_cast<std::int32_t>(r);
}

float effective_opacity(const view::View& v) { return opacity_of(v); }

// How far the view's drawing reaches outside its box: the visible outline,
// outer shadows with their blur and the filters' reach (the core's
// `geometry::paint_outset` counts the outline and the rings only).
float paint_outset(const view::NodePaint& p) {
  float outset = 0;
  if (visible_colour(p.outline_width, p.outline_color)) outset = std::max(p.outline_width + p.outline_offset, 0.0f);
  if (p.decorations) {
    for (const auto& sh : p.decorations->box_shadows) {
      if (sh.inset != 0) continue;
      const float reach = std::max(std::fabs(sh.x), std::fabs(sh.y)) + sh.spread + std::max(sh.blur, 0.0f) * 1.5f;
      outset = std::max(outset, reach);
    }
    outset += decor::filter_outset(p.decorations->filters);
  }
  return std::ceil(outset);
}

bool draws_nothing(const view::View& v) {
  if ((v.frame.width > 0 && v.frame.height > 0) || !v.side->hosted.empty() || paint_outset(*v.paint_props) > 0) return false;
  if (clips(v)) return true;
  for (const view::ViewRef& child : v.children()) {
    if (child->paint_props->hidden || child->suppressed || !(effective_opacity(*child) > 0)) continue;
    if (!draws_nothing(*child)) return false;
  }
  return true;
}

bool has_visible_filter(const view::NodePaint& p) {
  if (p.mix_blend_mode != 0) return true;
  if (!p.decorations) return false;
  return std::ranges::any_of(p.decorations->filters, [](const decor::FilterEntry& f) {
    using K = qel_core::css::FilterKind;
    if (f.kind == K::Blur) return f.amount > 0;
    if (f.kind == K::DropShadow) return (f.color & 0xFF) != 0;
    return decor::colour_filter_changes(f);
  });
}

std::optional<ClipRect> inset_clip(const view::View& v) {
  const auto& d = v.paint_props->decorations;
  if (!d || !d->clip_path) return std::nullopt;
  const qel_core::style::ClipShape& c = *d->clip_path;
  const float w = v.frame.width, h = v.frame.height;
  const float left = c.insets[3] + c.fractions[3] * w, top = c.insets[0] + c.fractions[0] * h;
  const float right = w - c.insets[1] - c.fractions[1] * w, bottom = h - c.insets[2] - c.fractions[2] * h;
  if (std::isnan(left + top + right + bottom)) return std::nullopt;
  const float cw = std::max(right - left, 0.0f), ch = std::max(bottom - top, 0.0f);
  return ClipRect{left, top, cw, ch, scale_radii({c.radii[0], c.radii[1], c.radii[2], c.radii[3]}, cw, ch)};
}

bool opacity_per_primitive(const view::View& v) {
  const view::NodePaint& p = *v.paint_props;
  return v.kind == view::ViewKind::Plain && !v.side->transform && v.side->hosted.empty() && !has_own_content(v) &&
         !v.scroll && !p.decorations && p.mix_blend_mode == 0 && !has_visible_border(p) &&
         !visible_colour(p.outline_width, p.outline_color) && v.children().empty();
}

namespace {

bool holds(const RectF& b, const RectF& r) {
  return b.left <= r.left && b.top <= r.top && b.right >= r.right && b.bottom >= r.bottom;
}

// `enough`, when given (only without a budget), ends the walk once the
// bounds hold it; it is passed on, shifted, to children only moved into
// place.
std::optional<RectF> bounds_of(const view::View& v, int* budget, const RectF* enough) {
  if (budget != nullptr) {
    if (*budget <= 0) return std::nullopt;
    --*budget;
  }
  RectF b = local_bounds(v);
  if (clips(v) || (enough != nullptr && holds(b, *enough))) return b;
  for (const view::ViewRef& child : v.children()) {
    if (child->paint_props->hidden || child->suppressed) continue;
    RectF mapped;
    if (!v.scroll && !view::may_have_drawn_matrix(*child)) {
      // Only moved into place (most children): the bounds shift, with no
      // matrix made; a leaf's are its own.
      const float dx = child->frame.x + child->side->translate[0], dy = child->frame.y + child->side->translate[1];
      std::optional<RectF> inner;
      if (budget == nullptr && child->children().empty()) {
        inner = local_bounds(*child);
      } else if (enough != nullptr) {
        const RectF shifted{enough->left - dx, enough->top - dy, enough->right - dx, enough->bottom - dy};
        inner = bounds_of(*child, budget, &shifted);
      } else {
        inner = bounds_of(*child, budget, nullptr);
      }
      if (!inner) return std::nullopt;
      mapped = transform::translated_rect_bounds(dx, dy, *inner);
    } else {
      const Mat4 m = view::placement_in_parent(v, *child);
      if (!transform::is_affine_2d(m)) return std::nullopt;
      const std::optional<RectF> inner = bounds_of(*child, budget, nullptr);
      if (!inner) return std::nullopt;
      mapped = transform::transform_rect_bounds(m, *inner);
    }
    b = {std::min(b.left, mapped.left), std::min(b.top, mapped.top), std::max(b.right, mapped.right),
         std::max(b.bottom, mapped.bottom)};
    if (enough != nullptr && holds(b, *enough)) return b;
  }
  return b;
}

}  // namespace

std::optional<RectF> subtree_bounds(const view::View& v, int* budget) { return bounds_of(v, budget, nullptr); }

std::optional<RectF> subtree_bounds_until(const view::View& v, const RectF& enough) {
  return bounds_of(v, nullptr, &enough);
}

namespace {

// The view's box at the offset (DIPs) reaches every edge of `area`, as the
// painter maps the box's corners: the pass's matrix is the offset, scaled
// by the pass's DPI in float, then the corners in double.
bool box_covers(const view::View& v, float x, float y, const RectF& area, float scale) {
  const double dx = x * scale, dy = y * scale;
  const double left = dx, top = dy;
  const double right = v.frame.width * static_cast<double>(scale) + dx;
  const double bottom = v.frame.height * static_cast<double>(scale) + dy;
  return left <= area.left && top <= area.top && right >= area.right && bottom >= area.bottom;
}

// What any view on the chain must hold: drawn, at full opacity, placed by
// offsets alone (no animated value, which may move it or draw it from a
// capture), and painting through no layer, capture or shader.
bool plainly_drawn(const view::View& v, bool as_root) {
  const view::NodePaint& p = *v.paint_props;
  if (p.hidden || v.suppressed || v.side->animated || v.motion_countdown != 0 || v.in_motion_cache || v.side->shader_state ||
      p.decorations || p.mix_blend_mode != 0) {
    return false;
  }
  return as_root || (!view::may_have_drawn_matrix(v) && effective_opacity(v) >= 1);
}

bool square_corners(const view::NodePaint& p) {
  return std::ranges::none_of(p.radii, [](float r) { return r > 0; });
}

}  // namespace

std::optional<std::uint32_t> opaque_cover_colour(const view::View& root, const RectF& area, float scale) {
  // The root is drawn at the origin whatever its frame; each child at its
  // frame and extra offset.
  float x = 0, y = 0;
  const view::View* v = &root;
  for (bool as_root = true;; as_root = false) {
    const view::NodePaint& p = *v->paint_props;
    if (!plainly_drawn(*v, as_root)) return std::nullopt;
    const std::uint32_t colour = p.background_color;
    if ((colour & 0xFF) == 0xFF) {
      if (square_corners(p) && box_covers(*v, x, y, area, scale)) return colour;
      return std::nullopt;
    }
    // Anything else it paints before its children might let the target
    // show; a clip to its box must not cut into the area.
    if ((colour & 0xFF) != 0 || has_own_content(*v) || v->scroll) return std::nullopt;
    if (clips(*v) && !(square_corners(p) && box_covers(*v, x, y, area, scale))) return std::nullopt;
    // Children before the first that paints anything paint nothing (an
    // overlay shown by its own popup window is drawn there).
    const auto& children = v->children();
    const auto next = std::ranges::find_if(children, [](const view::ViewRef& c) {
      return !(c->paint_props->hidden || c->suppressed || !(effective_opacity(*c) > 0) || popup::shown_in_popup(*c) ||
               draws_nothing(*c));
    });
    if (next == children.end()) return std::nullopt;
    v = next->get();
    x += v->frame.x + v->side->translate[0];
    y += v->frame.y + v->side->translate[1];
  }
}

void clear_drawn_marks(view::View& v) {
  // A skipped subtree's damage is taken by this frame too.
  view::clear_subtree_damage(v);
  if (!v.drawn) return;
  v.drawn = false;
  v.visible_rect.reset();
  for (const view::ViewRef& child : v.children()) clear_drawn_marks(*child);
}

std::uint64_t next_window_pass() { return ++t_window_passes; }

void draw_child_views(RenderPass& pass, view::View& parent, const Mat4& parent_world) {
  // Only a window frame of the damage (a pass that tracks the clip and
  // records what it draws) keeps records: a whole frame visits every child
  // anyway, and a scroll view may paint its children out of order.
  if (pass.cull_pass != 0 && pass.dirty_rects && pass.track_clip && pass.record_visible && !parent.scroll &&
      parent.children().size() >= view::kCulledChildren) {
    draw_culled_children(pass, parent, parent_world);
    return;
  }
  // Any other pass may leave other marks than the record holds.
  view::drop_child_cull(parent);
  const bool translated = transform::is_translation_3d(parent_world);
  // Stuck children of a scroll view paint after the others.
  if (!parent.scroll || parent.scroll->stuck_children.empty()) {
    draw_children_in_order(pass, parent, parent_world, translated);
    return;
  }
  view::for_each_child_painted(parent,
                               [&](view::View& child) { draw_child(pass, parent, child, parent_world, translated); });
}

void draw_view(RenderPass& pass, view::View& v, const Mat4& parent, const Mat4& local, bool as_root,
               view::ChildCullEntry* entry) {
  float opacity = 1;
  if (!enter_view(pass, v, as_root, entry, opacity)) return;
  Mat4 world;
  if (as_root || !view::may_have_drawn_matrix(v)) {
    world = transform::mul_mat4(local, parent);
  } else {
    const std::optional<Mat4> own = view::drawn_matrix(v);
    world = transform::mul_mat4(own ? transform::mul_mat4(*own, local) : local, parent);
  }
  draw_in_world(pass, v, world, opacity, as_root, entry, false);
}

namespace {

bool enter_view(RenderPass& pass, view::View& v, bool as_root, view::ChildCullEntry* entry, float& opacity) {
  const view::NodePaint& p = *v.paint_props;
  if (entry != nullptr) {
    entry->bounds = kNoBounds;
    entry->skippable = false;
  }
  opacity = as_root ? 1.0f : opacity_of(v);
  if (p.hidden || !(opacity > 0) || v.suppressed || draws_nothing(v)) {
    if (pass.record_visible) clear_drawn_marks(v);
    return false;
  }
  if (pass.layer_pending) compose::enter_layer_above_host(pass);
  return true;
}

void draw_in_world(RenderPass& pass, view::View& v, const Mat4& world, float opacity, bool as_root,
                   view::ChildCullEntry* entry, bool translated) {
  const view::NodePaint& p = *v.paint_props;
  const auto skip = [&pass, &v] {
    if (pass.record_visible) clear_drawn_marks(v);
  };
  if (!as_root && p.backface_hidden) {
    // Turned away: the (3, 3) entry of the inverse is negative.
    const float d = transform::determinant(world);
    if (std::abs(d) > 1e-12f && transform::cofactor_33(world) / d < 0) return skip();
  }
  if (!translated && !transform::is_affine_2d(world)) return draw_projected(pass, v, world, opacity);
  const RectF world_bounds = translated ? transform::translated_rect_bounds(world.m[12], world.m[13], local_bounds(v))
                                        : transform::transform_rect_bounds(world, local_bounds(v));
  const bool leaf_like = clips(v) || v.children().empty();
  if (entry != nullptr) {
    entry->bounds = world_bounds;
    entry->skippable = cull_skippable(v, leaf_like);
  }
  if (pass.track_clip) {
    const RectF clip = *pass.current_clip();
    if (!overlaps(world_bounds, clip) && hosts_drawn_by_view(v)) {
      if (leaf_like || (p.decorations && !p.decorations->mask_images.empty())) return skip();
      if (!(opacity < 1) && !has_visible_filter(p)) {
        // Only the children can reach the clip.
        if (v.in_motion_cache) motion_cache::invalidate_view(motion_cache::window_id(pass), v);
        draw_child_views(pass, v, world);
        return;
      }
    } else if (pass.record_visible) {
      record_drawn(v, intersect(world_bounds, clip));
    }
  } else if (pass.record_visible && pass.inherited_clip) {
    record_drawn(v, *pass.inherited_clip);
  }
  const bool masked = p.decorations && !p.decorations->mask_images.empty();
  bool dirty = true;
  if (pass.dirty_rects) {
    dirty = std::ranges::any_of(*pass.dirty_rects, [&](const RectF& r) { return overlaps(r, world_bounds); }) ||
            !hosts_drawn_by_view(v);
    if (!dirty && (leaf_like || masked)) return;
  }
  os::Ref<os::draw::Brush> mask;
  if (masked) {
    mask = decor::mask_brush(pass.context(), pass.scale(), v);
    if (!mask) return;
  }
  const bool has_filter = has_visible_filter(p);
  const bool draw_own = dirty || has_filter;
  const bool opaque = opacity >= 1;
  bool skip_group = opaque;
  bool per_primitive = false;
  if (!opaque && !has_filter) {
    per_primitive = opacity_per_primitive(v);
    skip_group = per_primitive;
  }
  pass.set_matrix(world);
  const float outer_group = pass.group_opacity;
  const float outer_primitive = pass.primitive_opacity;
  if (!skip_group) {
    const std::optional<RectF> content = motion_cache::walk_subtree(v);
    pass.push_layer(opacity, nullptr, content.value_or(kUnboundedRect), true);
    pass.group_opacity *= opacity;
  } else if (per_primitive) {
    pass.primitive_opacity *= opacity;
  }
  if (mask) {
    auto box = pass.geometries().rounded(pass.factory(), v.frame.width, v.frame.height, {0, 0, 0, 0});
    pass.push_layer(1, box ? box->get() : nullptr, {0, 0, v.frame.width, v.frame.height}, true, mask.get());
  }
  const std::optional<ClipRect> clip_shape = inset_clip(v);
  if (clip_shape) {
    pass.push_rounded_clip(clip_shape->x, clip_shape->y, clip_shape->width, clip_shape->height, clip_shape->radii,
                           true);
  }
  // A view that neither moves nor is in the motion cache is drawn as it is
  // (the cache would answer so), with no call.
  const bool cache_may_draw = v.side->animator || v.motion_countdown != 0 || v.in_motion_cache;
  if (has_filter) {
    decor::layer::draw_filtered(pass, v, world);
  } else if (!cache_may_draw || !motion_cache::draw_view(pass, v, world, as_root, clip_shape.has_value())) {
    draw_view_content(pass, v, world, draw_own);
  }
  if (clip_shape) pass.pop();
  if (mask) pass.pop();
  if (!skip_group) pass.pop();
  pass.group_opacity = outer_group;
  pass.primitive_opacity = outer_primitive;
}

}  // namespace

void draw_view_content(RenderPass& pass, view::View& v, const Mat4& world, bool draw_own, bool no_outer_decor) {
  const float w = v.frame.width;
  const float h = v.frame.height;
  // Shadows and backdrop filters live in the decorations: a view without
  // any (most views) has none to draw.
  const bool decorated = v.paint_props->decorations != nullptr;
  // What lies behind the view is read and filtered before the view paints
  // anything of its own, so that its own outer shadows are not part of the
  // backdrop it blurs.
  if (draw_own && v.side->shader_state) shader::read_backdrop(pass, v);
  if (draw_own) note_backdrop_region(pass, v, world);
  if (draw_own && decorated) decor::draw_backdrop_filter(pass, v);
  if (draw_own && decorated && !no_outer_decor) decor::draw_outer_shadows(pass, v);
  if (draw_own && w > 0 && h > 0) {
    decor::draw_background(pass, v);
    if (decorated) decor::draw_inset_shadows(pass, v);
  }
  const bool clipping = clips(v);
  const bool has_content = draw_own && has_own_content(v);
  if (clipping) {
    pass.push_rounded_clip(0, 0, w, h, scale_radii(v.paint_props->radii, w, h), true);
  } else if (has_content) {
    pass.push_clip_rect(0, 0, w, h);
  }
  // A plain shader's frame goes under the view's own content.
  if (draw_own && v.side->shader_state) shader::draw_plain_output(pass, v);
  if (has_content) {
    text::draw_text_content(pass, v);
    draw_image(pass, v);
    canvas::draw_view(pass, v);
    if (!clipping) pass.pop();
  }
  if (!v.children().empty()) {
    // A shader effect's program reads its children's picture; with no
    // frame from it the children are drawn as they are.
    if (v.side->shader_state) shader::refresh_children_picture(pass, v);
    draw_child_views(pass, v, world);
    pass.set_matrix(world);
  }
  if (draw_own && !v.side->hosted.empty()) {
    draw_hosts(pass, v, world, clipping ? scale_radii(v.paint_props->radii, w, h) : Radii{0, 0, 0, 0});
    pass.set_matrix(world);
  }
  if (draw_own && v.scroll) {
    draw_refresh_spinner(pass, v, world);
    draw_scroll_indicator(pass, v);
  }
  if (clipping) pass.pop();
  if (draw_own && !no_outer_decor) decor::draw_borders(pass, v);
}

float projected_layer_scale(float scale, float width, float height) {
  float k = scale;
  for (const float limit : {kMaxLayerPixels / width, kMaxLayerPixels / height}) {
    if (!std::isnan(limit)) k = std::isnan(k) ? limit : std::min(k, limit);
  }
  return k;
}

void draw_projected(RenderPass& pass, view::View& v, const Mat4& world, float opacity) {
  // Not culled: where the warped subtree lands is known only after drawing.
  const std::optional<RectF> clip = pass.track_clip ? pass.current_clip() : pass.inherited_clip;
  if (pass.record_visible && clip) record_drawn(v, *clip);
  const float o = paint_outset(*v.paint_props);
  const float sw = v.frame.width + 2 * o, sh = v.frame.height + 2 * o;
  if (!(sw > 0) || !(sh > 0)) return;
  const float k = projected_layer_scale(pass.scale(), sw, sh);
  const os::draw::SizeU size{layer_pixels(sw, k), layer_pixels(sh, k)};
  auto bitmap = pass.context().create_bitmap(
      size, {}, 0, {.alpha = os::draw::AlphaMode::premultiplied, .dpi_x = 96 * k, .dpi_y = 96 * k,
                    .options = os::draw::D2D1_BITMAP_OPTIONS_TARGET});
  if (!bitmap) {
    QEL_DEBUG(kLogTarget, kProjectedNotDrawn, os::system_message(bitmap.error().hr));
    return;
  }
  // The subtree is drawn flat with its outset inside the bitmap, then the
  // bitmap is warped into place: bitmap space -> the view's box -> window.
  if (!decor::layer::draw_subtree_into_bitmap(pass, **bitmap, k, v, Mat4::translation(o, o))) return;
  Mat4 placed = transform::mul_mat4(Mat4::translation(-o, -o), world);
  os::draw::Matrix4x4 perspective;
  std::copy(placed.m.begin(), placed.m.end(), perspective.m.begin());
  const Mat4 saved = pass.matrix();
  pass.context().set_transform({});
  const RectF dest{0, 0, sw, sh};
  pass.context().draw_bitmap(**bitmap, &dest, opacity * pass.primitive_opacity, os::draw::InterpolationMode::linear,
                             nullptr, &perspective);
  pass.set_matrix(saved);
}

}  // namespace qel_platform_windows::render
