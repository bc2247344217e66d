// The surface's image loads: how image views get their pictures. A view's
// load goes through `load_image` at the view's size and the window's scale;
// its result lands in the view's image slot (when the slot still shows the
// source it was asked for) and repaints the view. The slot holds the
// request while it waits, so a new source or the view's teardown cancels it.
#pragma once

#include <memory>

#include "qel_core/style/asset_url.h"
#include "qel_platform_windows/image/cache.h"
#include "qel_platform_windows/view/image_state.h"

namespace qel_platform_windows::image {

// The loaded image of an image slot (its `decoded`), with its cache lease.
struct SlotImage {
  CacheHit hit;
};

inline constexpr std::uint8_t kSlotLoading = 1;
inline constexpr std::uint8_t kSlotLoaded = 2;
inline constexpr std::uint8_t kSlotFailed = 3;

std::unique_ptr<view::ImageLoads> make_view_loads(qel_core::style::AssetBase assets, float scale);

}  // namespace qel_platform_windows::image
