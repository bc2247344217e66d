/*
 * Builds the outlines, masks and clip stack that a frame is drawn through. A rounded clip asks the
 * cache for a geometry made at the origin, and a layer then moves that geometry into place; each
 * push on the context is recorded as a stack entry, so that pop can tell which kind to undo. The
 * entries also hold enough to close the whole stack and open it again. The layer depth counts the
 * blending layers among them and decides whether a new layer may be an opaque clip. Pixel
 * placement reads the same stack to find where a host lands on the target.
 */
#include "qel_platform_windows/render/render_pass.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "qel_platform_windows/gfx/device.h"
#include "qel_util/log.h"

namespace qel_platform_windows::render {

namespace {

// NaN is tested by itself because v < 0 is false for it. Adding +0 turns -0 into +0 and leaves
// other values as they are.
float clean(float v) { return std::isnan(v) || v < 0 ? 0.0f : v + 0.0f; }

constexpr float kPi = 3.14159265358979f;

}  // namespace

os::draw::PathFigure rounded_figure(float width, float height, const Radii& radii) {
  return rounded_figure(0, 0, width, height, radii);
}

os::draw::PathFigure rounded_figure(float x, float y, float w, float h, const Radii& radii) {
  using Seg = os::draw::PathSegment;
  os::draw::PathFigure figure;
  // The path starts at the lower end of the top-left corner, so the last corner closes onto it.
  // For a 100 x 50 box with radii {50, 50, 0, 0} it runs from (0, 50) over the arc to (50, 0),
  // over the next to (100, 50), then by a line to (0, 50).
  figure.start = {x, y + radii[0]};
  figure.segments.reserve(8);
  // Clockwise from the top-left corner; a square corner is a line to it.
  const auto corner = [&](float r, float cx, float cy, float from, float x, float y) {
    // Angles grow clockwise because y points down: pi is the left of the circle and 3 pi / 2 its
    // top. Each arc is a quarter turn from `from`.
    if (r > 0) {
      figure.segments.push_back({.kind = Seg::Kind::arc, .center = {cx, cy}, .radius = r, .start_angle = from,
                                 .end_angle = from + kPi / 2});
    } else {
      figure.segments.push_back({.kind = Seg::Kind::line, .point = {x, y}});
    }
  };
  corner(radii[0], x + radii[0], y + radii[0], kPi, x, y);
  corner(radii[1], x + w - radii[1], y + radii[1], 3 * kPi / 2, x + w, y);
  corner(radii[2], x + w - radii[2], y + h - radii[2], 0, x + w, y + h);
  corner(radii[3], x + radii[3], y + h - radii[3], kPi / 2, x, y + h);
  return figure;
}

Radii scale_radii(const Radii& radii, float width, float height) {
  // No corner above 0 (most boxes): each is cleaned to 0 and none is fitted.
  if (!(radii[0] > 0) && !(radii[1] > 0) && !(radii[2] > 0) && !(radii[3] > 0)) return {0, 0, 0, 0};
  // Negative and NaN radii must be gone before the sums below, or they would hide or spoil an
  // overlap on their side.
  Radii r{clean(radii[0]), clean(radii[1]), clean(radii[2]), clean(radii[3])};
  const float w = std::max(clean(width), 0.0f);
  const float h = std::max(clean(height), 0.0f);
  float factor = 1;
  // Keeps the smallest ratio over the four sides. With {60, 60, 0, 0} in 100 x 50, the top gives
  // 100 / 120 and each upright side 50 / 60, so the factor is 5/6 and both radii become 50.
  const auto fit = [&](float length, float a, float b) {
    if (a + b > length) factor = std::min(factor, a + b > 0 ? length / (a + b) : 1.0f);
  };
  fit(w, r[0], r[1]);
  fit(h, r[1], r[2]);
  fit(w, r[2], r[3]);
  fit(h, r[3], r[0]);
  if (factor < 1) {
    for (float& v : r) v *= factor;
  }
  return r;
}

bool uniform(const Radii& radii) {
  return radii[0] == radii[1] && radii[1] == radii[2] && radii[2] == radii[3];
}

// Hashes bytes, as KeyEqual compares bytes: two keys that are equal there must get the same hash
// here.
std::size_t GeometryCache::KeyHash::operator()(const Key& key) const {
  // The key's bytes as four words, each mixed in by a multiply and a shift.
  std::uint64_t words[4];
  static_assert(sizeof(words) == sizeof(Key));
  std::memcpy(words, key.data(), sizeof(Key));
  std::uint64_t h = 0x9E3779B97F4A7C15ull;
  for (std::uint64_t w : words) {
    h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  return static_cast<std::size_t>(h);
}

bool GeometryCache::KeyEqual::operator()(const Key& a, const Key& b) const {
  return std::memcmp(a.data(), b.data(), sizeof(Key)) == 0;
}

void GeometryCache::clear() {
  // Both containers go together, since the index holds positions in entries_. The vector keeps its
  // capacity and the random sequence runs on.
  entries_.clear();
  index_.clear();
}

void GeometryCache::purge() {
  // Swapping with an empty temporary gives the storage back, which clear() does not promise.
  decltype(index_)().swap(index_);
  decltype(entries_)().swap(entries_);
  random_ = kSeed;
}

GeometryCache& thread_geometries() {
  thread_local GeometryCache cache;
  return cache;
}

void GeometryCache::follow_generation() {
  const std::uint64_t current = gfx::device_generation();
  if (generation_ == current) return;
  clear();
  generation_ = current;
}

std::uint32_t GeometryCache::next_random() {
  // The state must never be 0, which xorshift would repeat for ever; from the non-zero seed it
  // cannot get there.
  std::uint32_t x = random_;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  random_ = x;
  return x;
}

// Needs at least one entry, as the modulo divides by the length. A marked entry that is drawn
// loses its mark, so drawing it a second time takes it; the fifth draw is taken whatever its mark,
// which bounds the loop.
std::size_t GeometryCache::pick_victim() {
  const std::size_t length = entries_.size();
  std::size_t position = 0;
  for (int draw = 0; draw < 5; ++draw) {
    const std::uint32_t x = next_random();
    position = x < length ? x : x % length;
    if (draw == 4 || !entries_[position].recently_used) break;
    entries_[position].recently_used = false;
  }
  return position;
}

os::HrResult<os::Ref<os::draw::Geometry>> GeometryCache::rounded_at(os::draw::Factory& factory, float x, float y,
                                                                    float width, float height, const Radii& given) {
  // The key is built from the fitted radii, so requests that differ only in a negative or a zero
  // radius share one geometry.
  const Radii radii = scale_radii(given, width, height);
  const Key key{x + 0.0f,        y + 0.0f,        width + 0.0f,    height + 0.0f,
                radii[0] + 0.0f, radii[1] + 0.0f, radii[2] + 0.0f, radii[3] + 0.0f};
  follow_generation();
  if (auto it = index_.find(key); it != index_.end()) {
    Entry& hit = entries_[it->second];
    hit.recently_used = true;
    return hit.geometry;
  }
  auto made = uniform(radii)
                  ? factory.create_rounded_rectangle_geometry({{x, y, x + width, y + height}, radii[0], radii[0]})
                  : factory.create_path_geometry(rounded_figure(x, y, width, height, radii));
  // A failure is handed on and not cached, so the next request tries again.
  if (!made) return made;
  // Checked once more after the creation: if the generation moved on meanwhile, the old entries go
  // before the new one is stored, and the size tested below is the current one.
  follow_generation();
  if (entries_.size() < kCapacity) {
    if (entries_.empty()) {
      entries_.reserve(kCapacity);
      index_.reserve(kCapacity);
    }
    // Takes the position before push_back, while size() is still the index the new entry will get.
    // The entry starts unmarked; only a later hit protects it.
    index_.emplace(key, entries_.size());
    entries_.push_back({*made, key, false});
    return made;
  }
  const std::size_t position = pick_victim();
  // The old key is read out of the entry, so it has to leave the index before the entry is
  // overwritten.
  index_.erase(entries_[position].key);
  entries_[position] = {*made, key, false};
  index_.emplace(key, position);
  return made;
}

RenderPass::RenderPass(os::draw::DeviceContext& context, os::draw::Factory& factory, GeometryCache& cache,
                       float scale)
    : context_(context), factory_(factory), cache_(cache), scale_(scale) {
  // Construction goes on without a brush. Callers check valid() first, because brush()
  // dereferences it.
  if (auto made = context.create_solid_color_brush({0, 0, 0, 1})) {
    brush_ = *made;
  } else {
    start_error_ = made.error();
  }
  context_.set_transform({});
}

void RenderPass::push_layer(float opacity, os::draw::Geometry* mask, const RectF& content_bounds,
                            bool allow_opaque_clip, os::draw::Brush* opacity_brush) {
  os::draw::LayerParameters params;
  params.opacity = opacity;
  params.geometric_mask = mask;
  params.content_bounds = content_bounds;
  params.opacity_brush = opacity_brush;
  // An opaque clip does not raise layer_depth_, so opaque clips can nest in each other; inside a
  // blending layer each further layer blends too.
  const bool opaque_clip =
      mask && !opacity_brush && opacity >= 1 && allow_opaque_clip && opaque_target && layer_depth_ == 0;
  if (opaque_clip) {
    params.options = os::draw::D2D1_LAYER_OPTIONS1_INITIALIZE_FROM_BACKGROUND | os::draw::D2D1_LAYER_OPTIONS1_IGNORE_ALPHA;
  } else {
    ++layer_depth_;
  }
  context_.push_layer(params);
  Entry entry{.layer = true, .blends = !opaque_clip, .world_bounds = std::nullopt};
  entry.transform = context_.get_transform();
  entry.params = params;
  // The parameters hold plain pointers; these references keep the mask and brush alive until the
  // entry is popped, for reopen_stack.
  entry.mask = os::Ref<os::draw::Geometry>::retain(mask);
  entry.opacity_brush = os::Ref<os::draw::Brush>::retain(opacity_brush);
  // Without a mask the entry has no bounds and stack_clip() passes over it. The content bounds do
  // not narrow the clip.
  if (mask) {
    // In window DIPs: the mask under the view's world matrix.
    const os::draw::Matrix3x2 world = transform::to_2d(matrix_);
    if (auto b = mask->get_bounds(&world)) entry.world_bounds = *b;
  }
  stack_.push_back(std::move(entry));
}

void RenderPass::push_clip_rect(float x, float y, float width, float height) {
  const RectF rect{x, y, x + width, y + height};
  // Both cross terms must be exactly 0, so even a slight rotation takes the masked layer.
  if (matrix_.m[1] == 0 && matrix_.m[4] == 0) {
    context_.push_axis_aligned_clip(rect, os::draw::AntialiasMode::aliased);
    Entry entry{.layer = false, .blends = false, .world_bounds = transform::transform_rect_bounds(matrix_, rect)};
    entry.transform = context_.get_transform();
    entry.clip_rect = rect;
    stack_.push_back(std::move(entry));
    return;
  }
  auto geometry = cache_.rounded(factory_, width, height, {0, 0, 0, 0});
  if (!geometry) {
    // Pushes a layer without mask or bounds, so that the caller's pop still finds an entry to
    // undo.
    push_layer(1, nullptr, kUnboundedRect, true);
    return;
  }
  push_translated_mask(**geometry, x, y, width, height, true);
}

void RenderPass::push_translated_mask(os::draw::Geometry& geometry, float x, float y, float width, float height,
                                      bool allow_opaque_clip) {
  os::draw::LayerParameters params;
  params.content_bounds = {x, y, x + width, y + height};
  params.geometric_mask = &geometry;
  // The geometry sits at the origin and is moved here, so boxes of one size and radii share a
  // cache entry wherever they are drawn.
  params.mask_transform = os::draw::Matrix3x2::translation(x, y);
  const bool opaque_clip = allow_opaque_clip && opaque_target && layer_depth_ == 0;
  if (opaque_clip) {
    params.options = os::draw::D2D1_LAYER_OPTIONS1_INITIALIZE_FROM_BACKGROUND | os::draw::D2D1_LAYER_OPTIONS1_IGNORE_ALPHA;
  } else {
    ++layer_depth_;
  }
  context_.push_layer(params);
  // The order matters: first to (x, y) in view space, then through the view's matrix into window
  // DIPs.
  const os::draw::Matrix3x2 world = os::draw::Matrix3x2::translation(x, y).then(transform::to_2d(matrix_));
  Entry entry{.layer = true, .blends = !opaque_clip, .world_bounds = std::nullopt};
  entry.transform = context_.get_transform();
  entry.params = params;
  entry.mask = os::Ref<os::draw::Geometry>::retain(&geometry);
  if (auto b = geometry.get_bounds(&world)) entry.world_bounds = *b;
  stack_.push_back(std::move(entry));
}

void RenderPass::push_rounded_clip(float x, float y, float width, float height, const Radii& radii,
                                   bool allow_opaque_clip) {
  // Written as !(r <= 0) so that NaN counts as round; the cache then cleans it to 0.
  const bool round = std::ranges::any_of(radii, [](float r) { return !(r <= 0); });
  if (!round) {
    push_clip_rect(x, y, width, height);
    return;
  }
  auto geometry = cache_.rounded(factory_, width, height, radii);
  if (!geometry) {
    // Falls back to the square clip, which still leaves exactly one entry for the pop.
    push_clip_rect(x, y, width, height);
    return;
  }
  push_translated_mask(**geometry, x, y, width, height, allow_opaque_clip);
}

void RenderPass::pop() {
  if (stack_.empty()) {
    QEL_ERROR(kLogTarget, "{}", kPopWithoutPush);
    return;
  }
  const Entry entry = std::move(stack_.back());
  stack_.pop_back();
  if (!entry.layer) {
    context_.pop_axis_aligned_clip();
    return;
  }
  // Only layers that raised the depth lower it.
  if (entry.blends && layer_depth_ > 0) --layer_depth_;
  context_.pop_layer();
}

void RenderPass::close_stack() {
  // The context needs its pops in reverse order of the pushes. The entries and layer_depth_ stay,
  // so reopen_stack must run before the next push or pop.
  for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
    if (it->layer) {
      context_.pop_layer();
    } else {
      context_.pop_axis_aligned_clip();
    }
  }
}

void RenderPass::blend_all_layers() {
  for (Entry& e : stack_) {
    if (!e.layer || e.blends) continue;
    // Changes the records only; the context takes the new options when reopen_stack pushes the
    // layers again. Raising the depth here matches the decrement in pop().
    e.params.options = 0;
    e.blends = true;
    ++layer_depth_;
  }
}

void RenderPass::reopen_stack() {
  const os::draw::Matrix3x2 saved = context_.get_transform();
  for (Entry& e : stack_) {
    // Clip rectangles, content bounds and masks are read under the transform set at the push, so
    // each entry gets its own back first.
    context_.set_transform(e.transform);
    if (e.layer) {
      os::draw::LayerParameters params = e.params;
      params.geometric_mask = e.mask.get();
      params.opacity_brush = e.opacity_brush.get();
      context_.push_layer(params);
    } else {
      context_.push_axis_aligned_clip(e.clip_rect, os::draw::AntialiasMode::aliased);
    }
  }
  context_.set_transform(saved);
}

std::optional<PixelPlacement> pixel_placement(const RenderPass& pass, const transform::Mat4& m, float width,
                                              float height, const Radii& radii) {
  const float s = pass.scale();
  const os::draw::Matrix3x2 d = transform::to_2d(m);
  os::draw::PointF t{d.dx * s, d.dy * s};
  // Only an exact identity in the linear part is snapped: a translation of 10.3 DIPs at scale 1.5
  // is 15.45 pixels and becomes 15.
  if (d.m11 == 1 && d.m12 == 0 && d.m21 == 0 && d.m22 == 1) t = {std::round(t.x), std::round(t.y)};
  const RectF c = pass.stack_clip();
  const RectF clip{std::max(c.left * s, 0.0f), std::max(c.top * s, 0.0f), std::min(c.right * s, 10000000.0f),
                   std::min(c.bottom * s, 10000000.0f)};
  // Rounds in double, where the int32 limits are exact, and clamps before the cast, which is
  // undefined out of range. NaN becomes 0 and so places nothing.
  const auto whole = [](float v) {
    const double r = std::round(static_cast<double>(v));
    return !(r == r) ? 0 : r >= 2147483647.0 ? 2147483647 : r <= -2147483648.0 ? -2147483647 - 1 : static_cast<std::int32_t>(r);
  };
  const std::int32_t w = whole(width * s), h = whole(height * s);
  if (w < 1 || h < 1) return std::nullopt;
  float left = std::numeric_limits<float>::max(), top = left, right = -left, bottom = -left;
  // The corners are already in pixels, so the linear part applies without the scale; the result is
  // the box around the four transformed corners.
  for (const auto& [x, y] : {std::pair{0, 0}, {w, 0}, {0, h}, {w, h}}) {
    const float px = static_cast<float>(x) * d.m11 + static_cast<float>(y) * d.m21 + t.x;
    const float py = static_cast<float>(x) * d.m12 + static_cast<float>(y) * d.m22 + t.y;
    left = std::min(left, px), right = std::max(right, px), top = std::min(top, py), bottom = std::max(bottom, py);
  }
  // Negating the whole test also turns away NaN corners, which leave the box at its inverted
  // starting values.
  if (!(left < clip.right && clip.left < right && top < clip.bottom && clip.top < bottom)) return std::nullopt;
  return PixelPlacement{clip, {radii[0] * s, radii[1] * s, radii[2] * s, radii[3] * s}, {d.m11, d.m12, d.m21, d.m22},
                        t, w, h, pass.group_opacity};
}

}  // namespace qel_platform_windows::render
