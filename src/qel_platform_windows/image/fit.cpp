#include "qel_platform_windows/image/fit.h"

#include <algorithm>

namespace qel_platform_windows::image {

namespace {

namespace vu = qel_core::records;

float offset_in(const vu::ImagePositionAxis& axis, float free_space) {
  const float from_start = vu::unit_length(axis.unit, axis.value, free_space);
  return axis.from_end != 0 ? free_space - from_start : from_start;
}

}  // namespace

os::draw::RectF fitted_image_rect(const vu::ImageDisplay& display, float box_width, float box_height,
                                  float natural_width, float natural_height) {
  if (display.fit == kFitFill || !(natural_width > 0) || !(natural_height > 0)) {
    return {0, 0, box_width, box_height};
  }
  const float kx = box_width / natural_width, ky = box_height / natural_height;
  // std::min keeps its first argument when the second is NaN.
  const float contain = std::min(kx, ky);
  float k = 1;
  switch (display.fit) {
    case kFitCover: k = std::max(kx, ky); break;
    case kFitContain: k = contain; break;
    case kFitScaleDown: k = std::min(contain, 1.0f); break;
    default: break;
  }
  const float width = natural_width * k, height = natural_height * k;
  const float left = offset_in(display.position[0], box_width - width);
  const float top = offset_in(display.position[1], box_height - height);
  return {left, top, left + width, top + height};
}

}  // namespace qel_platform_windows::image
