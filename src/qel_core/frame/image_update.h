// The image update of an image element: its source and placeholder as the
// UI thread loads them (an "asset:/" address rewritten for the display's
// scale), and how the view shows the image (fit, tint, blur, fade).
#pragma once

#include <cstdint>
#include <optional>

#include "qel_core/tree/element_tree.h"
#include "qel_core/records/view_update.h"

namespace qel_core::frame {

// The source a prop value holds, for the device scale; none when the value
// holds no image source (unset, or cleared by the script).
std::optional<view_update::ImageSourceSpec> image_source_spec(const element::prop::PropValue& value,
                                                              float device_scale);

// The update for an image element; none when it has no image record.
std::optional<view_update::SetImageSource> image_update(const core::ElementNode& node, float device_scale);

}  // namespace qel_core::frame
