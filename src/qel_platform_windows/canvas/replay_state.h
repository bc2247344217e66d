// The drawing state of one canvas replay and the per-thread cache it uses.
//
// `CanvasStyle` is what `Save` keeps and `Restore` brings back (paints,
// font, dash list, transform, line, shadow and text settings, the composite
// operation); the current path and the clip geometries are not saved, only
// the clip depth. `ReplayCache` holds what outlives a replay on the UI
// thread: the device contexts of the layers that non-source-over drawing
// and shadows record into, and the stroke styles, for one device
// generation. UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "os/draw/device_context.h"
#include "os/draw/geometry.h"
#include "os/text/rendering_params.h"
#include "qel_core/paint/display_list.h"
#include "qel_platform_windows/canvas/operands.h"
#include "qel_platform_windows/canvas/path_geometry.h"
#include "qel_platform_windows/gfx/device.h"
#include "qel_platform_windows/view/image_state.h"

namespace qel_platform_windows::canvas {

struct CanvasTextCache;
// The images a replay draws, by source: the canvas view's image table.
using ImageTable = std::unordered_map<std::string, view::CanvasImage>;

// A callable borrowed for one call: the drawing steps that the paint
// wrapper runs (no allocation on the drawing path).
template <class Signature>
class FunctionRef;
template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef>)
  FunctionRef(F&& f)  // NOLINT: borrowed like a reference
      : object_(const_cast<void*>(static_cast<const void*>(&f))),
        call_([](void* o, Args... args) -> R { return (*static_cast<std::remove_reference_t<F>*>(o))(args...); }) {}
  R operator()(Args... args) const { return call_(object_, args...); }

 private:
  void* object_;
  R (*call_)(void*, Args...);
};

struct StrokeStyleKey {
  std::uint8_t cap = 0;
  std::uint8_t join = 0;
  std::uint32_t miter_bits = 0;
  // The dashes over the line width, then the offset over it; none solid.
  std::optional<std::vector<float>> dashes;
  friend auto operator<=>(const StrokeStyleKey&, const StrokeStyleKey&) = default;
};

// At most this many stroke styles are kept; a cache holding as many is
// emptied before the next is added.
inline constexpr std::size_t kMaxStrokeStyles = 65;

struct ReplayCache {
  std::vector<os::Ref<os::draw::DeviceContext>> layers;
  std::map<StrokeStyleKey, os::Ref<os::draw::StrokeStyle>> stroke_styles;
  std::uint64_t generation = 0;
  // The device they were made on (a generation is the thread's).
  const os::gfx::Device* device = nullptr;
};

// The thread's cache slot: a replay takes the cache and puts it back.
std::optional<ReplayCache>& replay_cache_slot();
// Empties the slot (device loss).
void reset_replay_cache();

struct CanvasStyle {
  qel_core::paint::Paint fill{qel_core::paint::PaintKind::Color, 0x000000FF, nullptr};
  qel_core::paint::Paint stroke{qel_core::paint::PaintKind::Color, 0x000000FF, nullptr};
  std::shared_ptr<const std::string> font_family;
  float font_size = 10;
  std::uint16_t font_weight = 400;
  std::uint8_t font_variant = 0;
  bool font_italic = false;
  qel_core::paint::DashList dash;
  Matrix ctm;
  double line_width = 1;
  double miter_limit = 10;
  double dash_offset = 0;
  double global_alpha = 1;
  double shadow_blur = 0;
  double shadow_x = 0;
  double shadow_y = 0;
  std::uint32_t shadow_color = 0;
  bool transform_invalid = false;
  std::uint8_t line_cap = 0;   // 0 butt, 1 round, 2 square
  std::uint8_t line_join = 0;  // 0 miter, 1 round, 2 bevel
  std::uint8_t text_align = 0;
  std::uint8_t text_baseline = 0;
  std::uint8_t composite = 0;  // 0 source-over
};

struct SavedStyle {
  CanvasStyle style;
  std::size_t clip_depth = 0;
};

struct DrawingState {
  CanvasStyle style;
  DevicePath path;
  std::vector<SavedStyle> saves;
  std::vector<os::Ref<os::draw::Geometry>> clips;  // device space
  // The render context.
  gfx::GraphicsDevice* device = nullptr;
  ReplayCache* cache = nullptr;
  SlotTable slots;
  const ImageTable* images = nullptr;
  CanvasTextCache* text = nullptr;
  std::size_t layer = 0;
  os::Ref<os::draw::CommandList> open_list;
  std::optional<os::text::RenderingParams> params;
};

using DrawStep = FunctionRef<os::HrResult<void>(DrawingState&, double opacity)>;

// E_UNEXPECTED: closing a segment when none is open.
inline constexpr os::HResult kUnexpected{static_cast<std::int32_t>(0x8000FFFFu)};

}  // namespace qel_platform_windows::canvas
