// Offscreen layers: drawing a view subtree into a bitmap of its own through
// a second render pass, for the walk to composite (a subtree under a
// perspective matrix is drawn flat and then warped into the window).
//
// Offscreen drawings run on spare device contexts kept in a pool per UI
// thread, so layers and frames reuse them instead of making one per layer.
// The pool is borrowed only while a context is taken or given back, never
// while drawing, so a layer inside a layer takes a second context. Contexts
// belong to one device generation: the first take under a new generation
// releases the pool, and a context taken under an older one is released at
// its give-back instead of pooled. A device reset empties the pool too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "os/draw/bitmap.h"
#include "os/draw/device_context.h"
#include "qel_platform_windows/render/render_pass.h"
#include "qel_platform_windows/transform/matrix.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::decor::layer {

inline constexpr std::string_view kLogTarget = "qel_platform_windows::decor::layer";
inline constexpr std::string_view kNoContext = "decor: no offscreen device context: {}";
inline constexpr std::string_view kPassNotStarted = "decor: offscreen pass not started: {}";
inline constexpr std::string_view kDrawingFailed = "decor: offscreen drawing failed: {}";

// A pooled context and the device generation it was taken under.
struct TakenContext {
  os::Ref<os::draw::DeviceContext> context;
  std::uint64_t generation = 0;
};

// The pool's newest context, or a new one on `device` (logged at Warn and
// none when it cannot be made).
std::optional<TakenContext> take_context(os::gfx::Device& device);
// Pools the context when its generation is still the current one.
void give_back_context(TakenContext taken);
// Contexts waiting in this thread's pool.
std::size_t pooled_contexts();
// Releases the pool's contexts (the device reset's purge).
void purge_pool();

// A pass on `context` at `scale` made from `outer`: it takes the outer
// pass's group opacity and visibility recording, and draws under the outer
// pass's clip (its current clip when it tracks clips, else the clip it
// inherited), but tracks no clip of its own, so nothing inside is culled.
render::RenderPass offscreen_pass(render::RenderPass& outer, os::draw::DeviceContext& context, float scale);

// Draws `view` and its subtree, as a root under `parent`, into `target`
// (cleared to transparent first) at `scale` pixels per DIP, with the outer
// context's text antialiasing; answers whether the drawing ended without
// error.
bool draw_subtree_into_bitmap(render::RenderPass& outer, os::draw::Bitmap& target, float scale, view::View& view,
                              const transform::Mat4& parent);

// A view's children drawn into a bitmap, kept for the size (pixels), the
// scale (bit for bit) and the device generation it was made for.
struct ChildrenPictureCache {
  std::uint32_t width = 0, height = 0;
  std::uint64_t generation = 0;
  float scale = 0;
  os::Ref<os::draw::Bitmap> bitmap;
};
// The view's children in a bitmap of width x height pixels at the outer
// pass's scale (none when the bitmap cannot be made or the drawing fails).
// Only the children's drawn-host placements reach the outer pass.
os::Ref<os::draw::Bitmap> children_picture(render::RenderPass& outer, view::View& view, std::uint32_t width,
                                           std::uint32_t height, ChildrenPictureCache& cache);

// Draws the view's content and children into `target` (cleared to
// `clear_rgba`) with its top-left at (origin_x, origin_y), for a capture
// of the view to draw later; with `check_opaque` an opaque target makes
// layers opaque clips; with `no_outer_decor` the outer shadows, border and
// outline are left out. Answers the capture's drawn-host placements, none
// when it could not be drawn.
inline constexpr std::string_view kCaptureLogTarget = "qel_platform_windows::render::motion_cache";
inline constexpr std::string_view kCapturePassNotStarted = "motion_cache: offscreen pass not started: {}";
inline constexpr std::string_view kCaptureFailed = "motion_cache: offscreen capture failed: {}";
std::optional<std::vector<render::RenderPass::NativePlacement>> capture_view(
    render::RenderPass& outer, view::View& view, os::draw::Bitmap& target, std::uint32_t width, std::uint32_t height,
    float origin_x, float origin_y, std::uint32_t clear_rgba, bool check_opaque, bool no_outer_decor);

// Draws the view (its content, then its children) with its filters and its
// mix-blend mode: the drawing is recorded into a command list through an
// offscreen pass, run through the filters' effect chain, blended with a
// copy of the pixels behind it when the pass can read its target, and
// drawn. Any failure leaves the view and its subtree out of the frame.
void draw_filtered(render::RenderPass& pass, view::View& view, const transform::Mat4& world);

}  // namespace qel_platform_windows::decor::layer
