// Gradient layers of a view's decorations: a gradient and a box size made
// into something to paint, a gradient brush in the box's DIPs for linear
// and radial gradients, or for conic gradients a bitmap rasterised pixel by
// pixel (at most 768 pixels a side) and kept in the decoration cache.
//
// Stop collections are kept per UI thread and device generation, at most
// 256 of them (the table is emptied when it would grow past that); the
// stop lists are built in per-thread scratch vectors that are reused, so a
// steady frame allocates nothing for its gradients.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "os/draw/brush.h"
#include "os/draw/device_context.h"
#include "qel_core/css/gradient.h"
#include "qel_core/paint/gradient_geometry.h"
#include "qel_platform_windows/decor/cache.h"

namespace qel_platform_windows::decor {

inline constexpr std::string_view kGradientLogTarget = "qel_platform_windows::decor::gradient";
inline constexpr std::string_view kConicNotMade = "decor: conic gradient not made: {}";
inline constexpr std::string_view kStopsNotMade = "decor: gradient stops not made: {}";
inline constexpr std::size_t kMaxStopCollections = 256;
inline constexpr float kMaxConicPixels = 768;
inline constexpr std::size_t kMaxTiledStops = 512;

using qel_core::paint::ResolvedStop;

// Nothing, a brush in the box's DIPs, or a bitmap with where it goes.
using GradientPaint = std::variant<std::monostate, os::Ref<os::draw::Brush>, CachedBitmap>;

GradientPaint paint_gradient(os::draw::DeviceContext& context, float scale, const qel_core::css::Gradient& gradient,
                             float width, float height);

// The colour ramp seen through the window [a, b] of the gradient line, as
// stops in [0, 1], with mixed stops at the window's ends.
void clip_stops(const std::vector<ResolvedStop>& stops, float a, float b, std::vector<ResolvedStop>& out);
// Copies of the list shifted by its span to cover [0, 1], at most 512 stops.
void repeat_stops(const std::vector<ResolvedStop>& stops, std::vector<ResolvedStop>& out);
// Premultiplied mix of two straight 0xRRGGBBAA colours at t, straight.
std::uint32_t mix_colours(std::uint32_t c0, std::uint32_t c1, float t);

std::optional<os::Ref<os::draw::GradientStopCollection>> gradient_stop_collection(
    os::draw::DeviceContext& context, const std::vector<ResolvedStop>& stops, os::draw::ExtendMode extend);
std::size_t stop_collections();
// Drops the stop collections (the render-cache purge).
void purge_gradients();
// The scale a conic gradient of w x h DIPs is rasterised at.
float conic_scale(float scale, float width, float height);

}  // namespace qel_platform_windows::decor
