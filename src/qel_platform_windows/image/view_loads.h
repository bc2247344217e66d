// The surface's image loads: how image views get their pictures. A view's
// load goes through `load_image` at the view's size and the window's scale;
// its result lands in the view's image slot (when the slot still shows the
// source it was asked for) and repaints the view. The slot holds the
// request while it waits, so a new source or the view's teardown cancels it.
#pragma once

#include <memory>

#include "os/draw/device_context.h"
#include "qel_core/style/asset_url.h"
#include "qel_platform_windows/image/cache.h"
#include "qel_platform_windows/view/image_state.h"

namespace qel_platform_windows::image {

// The loaded image of an image slot (its `decoded`), with its cache lease,
// and the bitmap the render pass made of it, kept for the next frames with
// the context it was made on (a new context after a device loss makes it
// again).
struct SlotImage {
  CacheHit hit;
  mutable os::Ref<os::draw::DeviceContext> bitmap_context;
  mutable os::Ref<os::draw::Bitmap> bitmap;
};

inline constexpr std::uint8_t kSlotLoading = 1;
inline constexpr std::uint8_t kSlotLoaded = 2;
inline constexpr std::uint8_t kSlotFailed = 3;

std::unique_ptr<view::ImageLoads> make_view_loads(qel_core::style::AssetBase assets, float scale);

}  // namespace qel_platform_windows::image
