#include "qel_platform_windows/gfx/rendering_params.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "os/text/factory.h"
#include "os/window/metrics.h"
#include "os/window/monitors.h"
#include "os/window/window_values.h"

namespace qel_platform_windows::gfx {
namespace {

using os::text::RenderingMode;
using os::text::RenderingParams;

// Monitor handle (0 without a monitor) to its parameters.
std::unordered_map<std::uint64_t, RenderingParams>& cache() {
  thread_local std::unordered_map<std::uint64_t, RenderingParams> params;
  return params;
}

std::uint64_t& epoch_slot() {
  thread_local std::uint64_t epoch = 1;
  return epoch;
}

// Font smoothing counts as on when the setting cannot be read.
bool font_smoothing_on() {
  os::window::SystemParameter smoothing;
  if (!os::window::system_parameters(os::window::SPI_GETFONTSMOOTHING, smoothing)) return true;
  return smoothing.value != 0;
}

}  // namespace

std::optional<RenderingParams> rendering_params_for_window(os::Hwnd hwnd) {
  const os::Hmonitor monitor =
      hwnd ? os::window::monitor_from_window(hwnd, os::window::MONITOR_DEFAULTTONEAREST) : os::Hmonitor{};
  auto& params = cache();
  if (auto it = params.find(monitor.value); it != params.end()) return it->second;
  auto factory = os::text::Factory::shared();
  if (!factory) return std::nullopt;
  // The system's parameters are the same on every monitor here, so a
  // monitor's base values are the defaults.
  const RenderingParams base;
  const RenderingMode mode = base.rendering_mode == RenderingMode::aliased || !font_smoothing_on()
                                 ? RenderingMode::aliased
                                 : RenderingMode::natural_symmetric;
  auto made = (*factory)->create_rendering_params(std::max(base.gamma, 2.0f), std::max(base.enhanced_contrast, 1.0f),
                                                  0, os::text::PixelGeometry::flat, mode);
  if (!made) return std::nullopt;
  params.emplace(monitor.value, *made);
  return *made;
}

void clear_rendering_params_cache() { cache().clear(); }

std::uint64_t text_epoch() { return epoch_slot(); }

void purge_rendering_params() {
  cache().clear();
  ++epoch_slot();
}

std::size_t cached_rendering_params() { return cache().size(); }

}  // namespace qel_platform_windows::gfx
