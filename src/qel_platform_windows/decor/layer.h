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

// Draws the view (its content, then its children) with its filters and its
// mix-blend mode: the drawing is recorded into a command list through an
// offscreen pass, run through the filters' effect chain, blended with a
// copy of the pixels behind it when the pass can read its target, and
// drawn. Any failure leaves the view and its subtree out of the frame.
void draw_filtered(render::RenderPass& pass, view::View& view, const transform::Mat4& world);

}  // namespace qel_platform_windows::decor::layer
