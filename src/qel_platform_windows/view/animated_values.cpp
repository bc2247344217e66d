#include "qel_platform_windows/view/animated_values.h"

#include <algorithm>

#include "qel_platform_windows/view/dirty.h"
#include "qel_platform_windows/view/motion_cache_link.h"
#include "qel_platform_windows/view/placement.h"

namespace qel_platform_windows::view {
namespace {

const AnimatedValues kNone;

const AnimatedValues& values_of(const View& v) { return v.animated ? *v.animated : kNone; }

bool translation_or_none(const View& v) {
  const std::optional<transform::Mat4> m = node_matrix(v);
  return !m || transform::is_translation(*m);
}

}  // namespace

bool AnimatedValues::empty() const { return *this == kNone; }

std::optional<float> animated_opacity(const View& v) { return v.animated ? v.animated->opacity : std::nullopt; }
std::optional<std::uint32_t> animated_background(const View& v) {
  return v.animated ? v.animated->background : std::nullopt;
}
std::optional<std::uint32_t> animated_border(const View& v) { return v.animated ? v.animated->border : std::nullopt; }

void apply_animated_values(std::vector<NodeId>& moved, View& v, const AnimatedValues& values) {
  const AnimatedValues& old = values_of(v);
  if (old == values) return;
  const bool paint_changed = old.opacity != values.opacity || old.background != values.background ||
                             old.border != values.border || old.text != values.text || old.canvas != values.canvas;
  const bool transform_changed = old.transform != values.transform;
  const bool before = translation_or_none(v);
  if (values.empty()) {
    v.animated.reset();
  } else if (v.animated) {
    *v.animated = values;
  } else {
    v.animated = std::make_unique<AnimatedValues>(values);
  }
  v.animated_mark = 1;
  if (!paint_changed && transform_changed && before && translation_or_none(v)) {
    v.motion_countdown = 2;
    if (std::ranges::find(moved, v.node_id) == moved.end()) moved.push_back(v.node_id);
    mark_moved(v);
    return;
  }
  v.motion_countdown = 0;
  if (v.in_motion_cache) {
    if (auto* cache = thread_motion_cache()) cache->forget_view(v);
  }
  mark_dirty(v);
}

}  // namespace qel_platform_windows::view
