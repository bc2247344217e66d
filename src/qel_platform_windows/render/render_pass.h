// The render pass: one frame's drawing state on the UI thread.
//
// A pass draws into a device context with one solid brush that every
// primitive recolours. Clips and layers nest in one stack, so that a pop
// always undoes the matching push whatever kind it was. Rounded clips are
// layers masked by a rounded geometry; the geometries are kept per window
// in a cache keyed by size and radii, so a frame that draws the same shapes
// again makes none.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "os/draw/device_context.h"
#include "os/draw/geometry.h"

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

// Rounded geometries by size and radii (-0 and +0 are one key).
class GeometryCache {
 public:
  os::HrResult<os::Ref<os::draw::Geometry>> rounded(os::draw::Factory& factory, float width, float height,
                                                    const Radii& radii);
  std::size_t size() const { return entries_.size(); }
  void clear() { entries_.clear(); }

 private:
  std::map<std::array<float, 6>, os::Ref<os::draw::Geometry>> entries_;
};

class RenderPass {
 public:
  RenderPass(os::draw::DeviceContext& context, os::draw::Factory& factory, GeometryCache& cache, float scale);

  os::draw::DeviceContext& context() { return context_; }
  // The pass's one brush, set to the colour (0xRRGGBBAA) times `opacity`.
  os::draw::SolidColorBrush& brush(std::uint32_t rgba, float opacity = 1);
  os::draw::SolidColorBrush& brush() { return *brush_; }
  float scale() const { return scale_; }
  // The frame's drawing area in window DIPs: content wholly outside it is
  // not drawn (the walk still visits the children).
  const os::draw::RectF& bounds() const { return bounds_; }
  void set_bounds(const os::draw::RectF& bounds) { bounds_ = bounds; }
  bool outside(float left, float top, float right, float bottom) const {
    return right <= bounds_.left || left >= bounds_.right || bottom <= bounds_.top || top >= bounds_.bottom;
  }
  bool valid() const { return brush_ != nullptr; }

  // A group composited with the opacity at its pop.
  void push_layer(float opacity);
  void push_clip_rect(const os::draw::RectF& rect);
  // Clips to the rounded rectangle at (x, y) of the size, radii already
  // scaled; square radii take the axis-aligned clip.
  void push_rounded_clip(float x, float y, float width, float height, const Radii& radii);
  // Undoes the last push; on an empty stack logs and does nothing.
  void pop();
  std::size_t depth() const { return stack_.size(); }

 private:
  enum class Entry : std::uint8_t { Clip, Layer };
  os::draw::DeviceContext& context_;
  os::draw::Factory& factory_;
  GeometryCache& cache_;
  float scale_;
  os::draw::RectF bounds_ = os::draw::kInfiniteRect;
  os::Ref<os::draw::SolidColorBrush> brush_;
  std::vector<Entry> stack_;
};

// 0xRRGGBBAA as a colour, its alpha times `opacity`.
os::draw::ColorF color_of(std::uint32_t rgba, float opacity = 1);

}  // namespace qel_platform_windows::render
