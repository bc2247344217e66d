// The surface's image loads: how image views get their pictures. A view's
// load goes through `load_image` at the view's size and the window's scale;
// its result lands in the view's image slot (when the slot still shows the
// source it was asked for) and repaints the view. The slot holds the
// request while it waits, so a new source or the view's teardown cancels it.
//
// The placeholder (the view's second source) loads while no main image is
// shown. A main image that arrives after its load started fades in over the
// view's fade duration, riding on the surface's frame callbacks, with the
// placeholder drawn under it; one that is ready at once shows at once. A
// new source keeps the image shown so far as the view's previous image,
// drawn under the new one until that has faded in (or at once replaced by
// one that does not fade). An
// animated main image plays (playback.h). The view's listeners hear
// onLoadStart, onProgress, onLoad, onError and onLoadEnd. A view that now
// needs more pixels than its image has (it grew) loads the source again at
// its new size, showing the old image until the sharper one arrives.
#pragma once

#include <memory>

#include "os/draw/device_context.h"
#include "qel_core/style/asset_url.h"
#include "qel_platform_windows/image/cache.h"
#include "qel_platform_windows/image/load.h"
#include "qel_platform_windows/image/playback.h"
#include "qel_platform_windows/view/image_state.h"

namespace qel_platform_windows::image {

inline constexpr char kImageFailed[] = "image failed: {}";
inline constexpr char kPlaceholderFailed[] = "image placeholder failed: {}";

enum class FadeState : uint8_t { waiting = 0, running = 1, none = 2 };

// The loaded image of an image slot (its `decoded`) with its cache lease,
// its playback when it is animated, and its fade-in.
struct SlotImage {
  CacheHit hit;
  std::shared_ptr<Playback> playback;
  mutable float opacity = 1;
  mutable FadeState fade = FadeState::none;
  mutable double fade_start = 0;  // seconds on the surface clock
  double fade_duration = 0;       // seconds
  // The decode size of the last sharper load asked for the view.
  mutable uint32_t sharper_asked = 0;
};

// A loaded image of a canvas's image table (its `decoded`): the frame and
// its decoded pixels per natural unit.
struct CanvasImage {
  std::shared_ptr<ImageFrame> frame;
  float scale = 1;
};

inline constexpr char kCanvasLogTarget[] = "qel_platform_windows::canvas";

inline constexpr std::uint8_t kSlotLoading = 1;
inline constexpr std::uint8_t kSlotLoaded = view::kImageSlotLoaded;
inline constexpr std::uint8_t kSlotFailed = 3;

// One frame of a fade at `now` (seconds on the surface clock): the first
// call starts it; true while it runs on.
bool fade_step(const SlotImage& image, double now);

// The size `onLoad` reports: pixels as they are, a vector size rounded and
// kept within [1, 2^31 - 1].
std::pair<uint32_t, uint32_t> reported_size(const NaturalSize& size);

// `surface_key` names the surface whose engine hears the views' events and
// whose frame ticks run their fades (0: none).
std::unique_ptr<view::ImageLoads> make_view_loads(LoadContext context, float scale, uint64_t surface_key = 0);

}  // namespace qel_platform_windows::image
