// The render pass: one frame's drawing state on the UI thread.
//
// A pass draws into a device context with one solid brush that every
// primitive recolours. Clips and layers nest in one stack, so that a pop
// always undoes the matching push whatever kind it was; each entry keeps
// its bounds in target space, so the pass knows its current clip and the
// walk culls views against it. Rounded clips are layers masked by a rounded
// geometry; the geometries are kept in the UI thread's cache keyed by place,
// size and radii, so a frame that draws the same shapes again makes none.
//
// The pass's matrix is the current view's world matrix (DIPs to window
// DIPs); the context's transform holds its 2D part, and the context's DPI
// (96 x the pass's scale) turns window DIPs into target pixels.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "os/draw/device_context.h"
#include "os/draw/geometry.h"
#include "os/handles.h"
#include "qel_js/context/borrow.h"
#include "qel_platform_windows/transform/matrix.h"
#include "qel_platform_windows/view/view.h"
#include "qel_util/rc.h"

namespace qel_platform_windows::compose {
struct WindowComposition;
}

namespace qel_platform_windows::render {

inline constexpr std::string_view kLogTarget = "qel_platform_windows::render";
inline constexpr std::string_view kPopWithoutPush = "render: pop without push";

// Corner radii: top-left, top-right, bottom-right, bottom-left.
using Radii = std::array<float, 4>;

// Radii scaled down, all by one factor, until the two radii on each side
// fit its length; negative and NaN radii become 0.
Radii scale_radii(const Radii& radii, float width, float height);
bool uniform(const Radii& radii);
// The outline of a width x height box at the origin with the (scaled)
// radii: one circular arc per round corner.
os::draw::PathFigure rounded_figure(float width, float height, const Radii& radii);
// The same box at (x, y).
os::draw::PathFigure rounded_figure(float x, float y, float width, float height, const Radii& radii);

// Rounded geometries by place, size and radii (-0 and +0 are one key), at
// most 512 of them. A full cache replaces an entry drawn at random (a
// xorshift sequence), passing over one used since it was last passed over
// up to four times (the fifth draw is taken), so shapes drawn every frame
// stay while a resize drag's passing sizes come and go. The geometries
// belong to one device generation: the first use under a newer one
// empties the cache.
class GeometryCache {
 public:
  static constexpr std::size_t kCapacity = 512;
  static constexpr std::uint32_t kSeed = 0x9E3779B9u;

  os::HrResult<os::Ref<os::draw::Geometry>> rounded(os::draw::Factory& factory, float width, float height,
                                                    const Radii& radii) {
    return rounded_at(factory, 0, 0, width, height, radii);
  }
  // The rounded rectangle (x, y, width, height); the radii are scaled to
  // fit first (negative and NaN radii are 0).
  os::HrResult<os::Ref<os::draw::Geometry>> rounded_at(os::draw::Factory& factory, float x, float y, float width,
                                                       float height, const Radii& radii);
  std::size_t size() const { return entries_.size(); }
  void clear();
  // Releases every geometry and the storage, and starts the replacement
  // sequence again; the recorded device generation stays.
  void purge();

 private:
  using Key = std::array<float, 8>;
  // Keys compare by their bytes: +0 and -0 are made one before, and a NaN
  // key finds itself.
  struct KeyHash {
    std::size_t operator()(const Key& key) const;
  };
  struct KeyEqual {
    bool operator()(const Key& a, const Key& b) const;
  };
  struct Entry {
    os::Ref<os::draw::Geometry> geometry;
    Key key{};
    bool recently_used = false;
  };
  // Empties the cache when the thread's device generation moved on.
  void follow_generation();
  std::uint32_t next_random();
  std::size_t pick_victim();

  std::vector<Entry> entries_;
  std::unordered_map<Key, std::size_t, KeyHash, KeyEqual> index_;
  std::uint64_t generation_ = 0;
  std::uint32_t random_ = kSeed;
};

// The UI thread's geometries, drawn by its window frames.
GeometryCache& thread_geometries();

// A rectangle in window DIPs, by its edges.
using RectF = os::draw::RectF;
inline constexpr RectF kUnboundedRect{-transform::kUnbounded, -transform::kUnbounded, transform::kUnbounded,
                                      transform::kUnbounded};

// The larger left and top and the smaller right and bottom; NaN edges of
// `b` leave `a`'s.
[[gnu::always_inline]] inline RectF intersect(const RectF& a, const RectF& b) {
  RectF r = a;
  if (!std::isnan(b.left)) r.left = std::max(r.left, b.left);
  if (!std::isnan(b.top)) r.top = std::max(r.top, b.top);
  if (!std::isnan(b.right)) r.right = std::min(r.right, b.right);
  if (!std::isnan(b.bottom)) r.bottom = std::min(r.bottom, b.bottom);
  return r;
}
// Strict overlap on both axes (touching edges do not overlap).
[[gnu::always_inline]] inline bool overlaps(const RectF& a, const RectF& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// 0xRRGGBBAA as a colour, its alpha times `opacity`.
[[gnu::always_inline]] inline os::draw::ColorF color_of(std::uint32_t rgba, float opacity = 1) {
  return {static_cast<float>((rgba >> 24) & 0xFF) / 255.0f, static_cast<float>((rgba >> 16) & 0xFF) / 255.0f,
          static_cast<float>((rgba >> 8) & 0xFF) / 255.0f, static_cast<float>(rgba & 0xFF) / 255.0f * opacity};
}

// The region a composited host (or a backdrop view) takes on the target, in
// target pixels.
struct PixelPlacement {
  RectF clip;
  Radii radii{};
  std::array<float, 4> linear{1, 0, 0, 1};  // m11, m12, m21, m22
  os::draw::PointF translation;
  std::int32_t width = 0, height = 0;
  float opacity = 1;
  friend bool operator==(const PixelPlacement&, const PixelPlacement&) = default;
};

class RenderPass {
 public:
  RenderPass(os::draw::DeviceContext& context, os::draw::Factory& factory, GeometryCache& cache, float scale);

  os::draw::DeviceContext& context() { return context_; }
  os::draw::Factory& factory() { return factory_; }
  GeometryCache& geometries() { return cache_; }
  // The pass's one brush, set to the colour (0xRRGGBBAA) times `opacity`
  // times the pass's primitive opacity.
  os::draw::SolidColorBrush& brush(std::uint32_t rgba, float opacity = 1) {
    brush_->set_color(color_of(rgba, opacity * primitive_opacity));
    return *brush_;
  }
  os::draw::SolidColorBrush& brush() { return *brush_; }
  float scale() const { return scale_; }
  bool valid() const { return brush_ != nullptr; }
  // Why the pass could not start drawing (its brush was refused).
  const std::optional<os::Error>& start_error() const { return start_error_; }

  // The current view matrix; setting it sets the context's transform.
  const transform::Mat4& matrix() const { return matrix_; }
  void set_matrix(const transform::Mat4& matrix) {
    matrix_ = matrix;
    context_.set_transform(transform::to_2d(matrix));
  }

  // A group composited with `opacity` at its pop, limited to the mask
  // (none: no mask) and the content bounds (current view space). With a
  // mask and full opacity on an opaque target with no blending layer open,
  // the layer is an opaque clip (drawn from the background, alpha ignored).
  // An opacity brush multiplies the layer by its alpha (a mask image).
  void push_layer(float opacity, os::draw::Geometry* mask = nullptr, const RectF& content_bounds = kUnboundedRect,
                  bool allow_opaque_clip = true, os::draw::Brush* opacity_brush = nullptr);
  // x, y, width, height in the current view space: an axis-aligned clip,
  // or a masked layer under a rotation or skew.
  void push_clip_rect(float x, float y, float width, float height);
  // Clips to the rounded rectangle at (x, y) of the size, radii already
  // scaled; square radii take push_clip_rect.
  void push_rounded_clip(float x, float y, float width, float height, const Radii& radii,
                         bool allow_opaque_clip = true);
  // Undoes the last push; on an empty stack logs and does nothing.
  void pop();
  std::size_t depth() const { return stack_.size(); }
  std::uint64_t layer_depth() const { return layer_depth_; }

  // The clip in window DIPs: none unless the pass tracks clips; else the
  // base clip (unbounded when none) cut by every clip and masked layer on
  // the stack from `stack_base` and by `bounds`. May come out empty.
  [[gnu::always_inline]] std::optional<RectF> current_clip() const {
    if (!track_clip) return std::nullopt;
    return intersect(stack_clip(), bounds);
  }

  // Frame settings, set by the pass's maker.
  std::optional<std::vector<RectF>> dirty_rects;  // window DIPs; none: the whole target
  std::optional<RectF> base_clip;
  RectF bounds = kUnboundedRect;
  bool track_clip = false;
  bool record_visible = false;
  bool opaque_target = false;
  float group_opacity = 1;
  float primitive_opacity = 1;
  // The window shows the dark appearance: what the pass draws of its own
  // (scroll thumbs, the refresh spinner) takes the light shade.
  bool dark = false;
  // Whether the pass works out what lies behind the views it draws (for
  // cached pictures, whose anti-aliased text fits one backdrop), and the
  // window's background colour (0xRRGGBBAA; none: not known).
  bool track_backdrop = false;
  std::optional<std::uint32_t> window_background;
  // In a pass that does not track clips (an offscreen drawing): the window
  // clip it draws under, which the views it draws record as their visible
  // area; none records nothing.
  std::optional<RectF> inherited_clip;
  // The window the pass draws (none offscreen without one), handed to hosts.
  std::optional<os::Hwnd> host_window;
  // The motion cache: a pass may not draw views from their captures
  // (`no_motion_cache`), or draws a capture itself (`in_capture`), where it
  // is not entered again. Captures hold the surface's key they were made
  // for (0 without a surface).
  bool no_motion_cache = false;
  bool in_capture = false;
  std::uint64_t surface_key = 0;
  // The surface's views whose shader samples what lies behind them (none
  // without a surface): the motion cache never captures a subtree holding
  // one, since its picture changes with whatever moves under it.
  qel_js::borrow::BorrowCell<std::vector<view::WeakView>>* shader_views = nullptr;
  // Hosts shown by their own visuals, with where they go; hosts drawn into
  // the pass, with their bounds in target pixels.
  struct HostPlacement {
    qel_util::Rc<view::Host> host;
    PixelPlacement placement;
  };
  struct NativePlacement {
    qel_util::Rc<view::Host> host;
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  };
  std::vector<HostPlacement> host_placements;
  std::vector<NativePlacement> native_placements;
  // Composition layers, in a window pass whose composition shows hosts:
  // for each overlay layer started in the frame, the number of hosts placed
  // before it (none: the pass starts no layers). A placed host leaves
  // `layer_pending` for the next view drawn, which starts the next layer
  // (`layer_width` x `layer_height` pixels) of `compose_layers`; the first
  // failure to end the drawing on the previous target is kept.
  std::optional<std::vector<std::size_t>> layer_marks;
  compose::WindowComposition* compose_layers = nullptr;
  std::uint32_t layer_width = 1, layer_height = 1;
  bool layer_pending = false;
  std::optional<os::Error> layer_error;
  // Every opaque-clip layer on the stack becomes an ordinary blending one
  // (for a target that is not opaque any longer).
  void blend_all_layers();
  // Views whose drawing the window keeps track of after the frame (their
  // backdrop filter was drawn), merged into its list by the window frame.
  std::vector<view::ViewRef> views_touched;
  // The first stack entry that counts in the clip: the entries below it
  // (a window frame's dirty clip) limit what is drawn, not what the views
  // see of themselves.
  std::size_t stack_base = 0;
  // A window frame's pass and the window's previous one (draw_view.h's
  // next_window_pass); 0 in every other pass, which keeps no record of wide
  // views' children (view/child_cull.h).
  std::uint64_t cull_pass = 0;
  std::uint64_t cull_previous = 0;
  // The stack's clip (from `stack_base`) in window DIPs from the base clip,
  // for placements.
  [[gnu::always_inline]] RectF stack_clip() const {
    RectF c = base_clip.value_or(kUnboundedRect);
    for (std::size_t i = stack_base; i < stack_.size(); ++i) {
      if (stack_[i].world_bounds) c = intersect(c, *stack_[i].world_bounds);
    }
    return c;
  }

  // The target can be read back (a window's back buffer): a blended view
  // copies the pixels behind it. Offscreen passes cannot.
  bool backdrop_readable = false;

  // Where views with a backdrop material let the system backdrop show, in
  // target pixels; none in passes that collect none (a window that clears
  // opaque, an offscreen drawing).
  std::optional<std::vector<PixelPlacement>> backdrop_regions;

  // Closes every clip and layer on the context (newest first) without
  // changing the stack, so the target holds what was drawn; `reopen_stack`
  // pushes them again, oldest first, each under its own transform.
  void close_stack();
  void reopen_stack();

 private:
  // A layer masked by `geometry` (made at the origin) moved to (x, y).
  void push_translated_mask(os::draw::Geometry& geometry, float x, float y, float width, float height,
                            bool allow_opaque_clip);
  struct Entry {
    bool layer = false;
    bool blends = false;  // a layer that counts in layer_depth
    std::optional<RectF> world_bounds;  // a clip's, or a layer's mask bounds
    // What reopen_stack pushes again: the transform at the push, a clip's
    // rectangle, a layer's parameters (with its mask held).
    os::draw::Matrix3x2 transform;
    RectF clip_rect{};
    os::draw::LayerParameters params{};
    os::Ref<os::draw::Geometry> mask;
    os::Ref<os::draw::Brush> opacity_brush;
  };
  os::draw::DeviceContext& context_;
  os::draw::Factory& factory_;
  GeometryCache& cache_;
  float scale_;
  transform::Mat4 matrix_;
  std::uint64_t layer_depth_ = 0;
  os::Ref<os::draw::SolidColorBrush> brush_;
  std::optional<os::Error> start_error_;
  std::vector<Entry> stack_;
};

// Where a host of width x height DIPs under `matrix` lands on the target:
// none when it rounds to no pixels or lies outside the pass's clip. Under a
// pure translation the translation is whole pixels.
std::optional<PixelPlacement> pixel_placement(const RenderPass& pass, const transform::Mat4& matrix, float width,
                                              float height, const Radii& radii);


}  // namespace qel_platform_windows::render
