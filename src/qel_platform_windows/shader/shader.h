// Shader views on the UI thread: installing and removing the records
// mounting delivers, turning a program's pixel frame into a bitmap for
// content drawing, reading pictures back from the GPU for a program, and
// the window regions of views that sample their backdrop.
//
// Window-wide kinds (screen effects and transitions) keep their state on the
// surface's root view, owned by the node that installed it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "os/draw/bitmap.h"
#include "os/draw/device_context.h"
#include "os/status.h"
#include "qel_js/context/borrow.h"
#include "qel_platform_windows/render/dirty_rects.h"
#include "qel_platform_windows/shader/shader_state.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::shader {

inline constexpr std::string_view kLogTarget = "qel_platform_windows::shader";
inline constexpr std::string_view kCannotUpdateBitmap = "shader: cannot update the bitmap: {}";
inline constexpr std::string_view kCannotCreateBitmap = "shader: cannot create a {}x{} bitmap: {}";

// The record's kind byte, its program's flags (0 without a program) and the
// value two plain records are compared by: the distance the program may
// sample beyond the view, which changes what the view paints.
ShaderKind kind_of(const qel_core::tree::BoundShader& record);
std::uint8_t flags_of(const ShaderRecord& record);
float comparison_value(const qel_core::tree::BoundShader& record);

// The SetShader applier: installs `record` on the view (on the surface's
// root view for window-wide kinds), or removes the view's record when it
// is none; repaints unless a plain record was swapped for an equal one.
void apply_shader(surface::Surface& surface, view::View& view, const ShaderRecord& record);

// A view that leaves its node: its shader is removed as a SetShader without
// record would (a window-wide one only by the node that installed it).
void clear_view_shader(surface::Surface& surface, view::View& view);

// One registered view of the surface's backdrop-sampling list, for the
// window whose root is `root`: appends the window rectangles (DIPs) it
// must be redrawn whole in, and answers whether it stays registered. A
// view of another window stays while it is attached; a view that neither
// samples its backdrop nor has a backdrop filter that changes pixels
// leaves, as does a dead one.
bool view_region(view::View& root, std::vector<render::DipRect>& regions, const view::WeakView& view);
// The rectangles of every registered view in `root`'s window, dropping the
// registrations that are over.
std::vector<render::DipRect> view_regions(qel_js::borrow::BorrowCell<std::vector<view::WeakView>>& views,
                                          view::View& root);

// The bitmap to draw for the state: its snapshot when one was taken at the
// frame's version, else its live frame (releasing the textures a program
// still held for it). None while the frame is empty.
os::Ref<os::draw::Bitmap> output_bitmap(ShaderState& state, os::draw::DeviceContext& context);

// `pixels` as a bitmap, reusing the cache's while the size and the device
// stay: the same version costs nothing, another one copies the pixels in.
os::Ref<os::draw::Bitmap> frame_bitmap(os::draw::DeviceContext& context, FrameBitmapCache& cache,
                                       std::span<const std::uint8_t> pixels, std::uint32_t width,
                                       std::uint32_t height, std::uint32_t pitch, std::uint64_t version);

// The pixels of `bitmap` under the rectangle (pixels, right and bottom
// exclusive) into the readback's buffer, rows of (right - left) x 4 bytes.
os::HrResult<void> read_pixels(PixelReadback& readback, os::draw::DeviceContext& context, os::draw::Bitmap& bitmap,
                               const os::draw::RectU& rect);
// The same through a readback of its own, handing out its pixels.
os::HrResult<std::vector<std::uint8_t>> read_picture(os::draw::DeviceContext& context, os::draw::Bitmap& bitmap,
                                                     const os::draw::RectU& rect);

// Stores a hash of the pixels (with their size) in the slot when it differs
// and the shader can run; the program compares slots to see new inputs.
void note_input_hash(view::View& view, std::uint8_t slot, std::span<const std::uint8_t> pixels, std::uint32_t width,
                     std::uint32_t height);
std::uint64_t pixels_hash(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height);

}  // namespace qel_platform_windows::shader
