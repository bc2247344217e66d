#include "qel_platform_windows/render/render_pass.h"

#include <algorithm>
#include <cmath>

#include "qel_util/log.h"

namespace qel_platform_windows::render {

namespace {

float clean(float v) { return std::isnan(v) || v < 0 ? 0.0f : v + 0.0f; }

constexpr float kPi = 3.14159265358979f;

}  // namespace

os::draw::PathFigure rounded_figure(float width, float height, const Radii& radii) {
  using Seg = os::draw::PathSegment;
  os::draw::PathFigure figure;
  figure.start = {0, radii[0]};
  figure.segments.reserve(8);
  // Clockwise from the top-left corner; a square corner is a line to it.
  const auto corner = [&](float r, float cx, float cy, float from, float x, float y) {
    if (r > 0) {
      figure.segments.push_back({.kind = Seg::Kind::arc, .center = {cx, cy}, .radius = r, .start_angle = from,
                                 .end_angle = from + kPi / 2});
    } else {
      figure.segments.push_back({.kind = Seg::Kind::line, .point = {x, y}});
    }
  };
  corner(radii[0], radii[0], radii[0], kPi, 0, 0);
  corner(radii[1], width - radii[1], radii[1], 3 * kPi / 2, width, 0);
  corner(radii[2], width - radii[2], height - radii[2], 0, width, height);
  corner(radii[3], radii[3], height - radii[3], kPi / 2, 0, height);
  return figure;
}

Radii scale_radii(const Radii& radii, float width, float height) {
  Radii r{clean(radii[0]), clean(radii[1]), clean(radii[2]), clean(radii[3])};
  const float w = std::max(clean(width), 0.0f);
  const float h = std::max(clean(height), 0.0f);
  float factor = 1;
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

os::HrResult<os::Ref<os::draw::Geometry>> GeometryCache::rounded(os::draw::Factory& factory, float width,
                                                                 float height, const Radii& radii) {
  const std::array<float, 6> key{width + 0.0f,     height + 0.0f,    radii[0] + 0.0f,
                                 radii[1] + 0.0f, radii[2] + 0.0f, radii[3] + 0.0f};
  if (auto it = entries_.find(key); it != entries_.end()) return it->second;
  auto made = uniform(radii) ? factory.create_rounded_rectangle_geometry({{0, 0, width, height}, radii[0], radii[0]})
                             : factory.create_path_geometry(rounded_figure(width, height, radii));
  if (!made) return made;
  entries_.emplace(key, *made);
  return made;
}

os::draw::ColorF color_of(std::uint32_t rgba, float opacity) {
  return {static_cast<float>((rgba >> 24) & 0xFF) / 255.0f, static_cast<float>((rgba >> 16) & 0xFF) / 255.0f,
          static_cast<float>((rgba >> 8) & 0xFF) / 255.0f, static_cast<float>(rgba & 0xFF) / 255.0f * opacity};
}

RenderPass::RenderPass(os::draw::DeviceContext& context, os::draw::Factory& factory, GeometryCache& cache,
                       float scale)
    : context_(context), factory_(factory), cache_(cache), scale_(scale) {
  if (auto made = context.create_solid_color_brush({0, 0, 0, 1})) brush_ = *made;
}

os::draw::SolidColorBrush& RenderPass::brush(std::uint32_t rgba, float opacity) {
  brush_->set_color(color_of(rgba, opacity));
  return *brush_;
}

void RenderPass::push_layer(float opacity) {
  os::draw::LayerParameters params;
  params.opacity = opacity;
  context_.push_layer(params);
  stack_.push_back(Entry::Layer);
}

void RenderPass::push_clip_rect(const os::draw::RectF& rect) {
  context_.push_axis_aligned_clip(rect, os::draw::AntialiasMode::per_primitive);
  stack_.push_back(Entry::Clip);
}

void RenderPass::push_rounded_clip(float x, float y, float width, float height, const Radii& radii) {
  if (radii == Radii{0, 0, 0, 0}) {
    push_clip_rect({x, y, x + width, y + height});
    return;
  }
  auto geometry = cache_.rounded(factory_, width, height, radii);
  os::draw::LayerParameters params;
  params.content_bounds = {x, y, x + width, y + height};
  if (geometry) params.geometric_mask = geometry->get();
  params.mask_transform = os::draw::Matrix3x2::translation(x, y);
  context_.push_layer(params);
  stack_.push_back(Entry::Layer);
}

void RenderPass::pop() {
  if (stack_.empty()) {
    QEL_WARN(kLogTarget, "{}", kPopWithoutPush);
    return;
  }
  const Entry entry = stack_.back();
  stack_.pop_back();
  if (entry == Entry::Clip) {
    context_.pop_axis_aligned_clip();
  } else {
    context_.pop_layer();
  }
}

}  // namespace qel_platform_windows::render
