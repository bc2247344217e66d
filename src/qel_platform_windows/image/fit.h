// Where an image view draws its image: the image's natural size fitted
// into the view's box by the fit mode, and placed in the space left over
// by the view's position.
#pragma once

#include "os/draw/types.h"
#include "qel_core/records/view_update.h"

namespace qel_platform_windows::image {

// Fit modes of `ImageDisplay::fit`.
inline constexpr std::uint32_t kFitCover = 0;
inline constexpr std::uint32_t kFitContain = 1;
inline constexpr std::uint32_t kFitFill = 2;
inline constexpr std::uint32_t kFitNone = 3;
inline constexpr std::uint32_t kFitScaleDown = 4;

// The rectangle, in the box's coordinates, that an image of the natural
// size covers in a box of `box_width` x `box_height`: the whole box for
// fill or a natural side not above 0; else the natural size scaled to cover
// the box, to fit in it (the width's factor when the height's is NaN), not
// at all (none and unknown modes), or to fit without growing (scale-down),
// offset on each axis by the position in the free space (the box less the
// drawn size; a fraction refers to it, a from-end position measures from
// its far end).
os::draw::RectF fitted_image_rect(const qel_core::records::ImageDisplay& display, float box_width, float box_height,
                                  float natural_width, float natural_height);

}  // namespace qel_platform_windows::image
