#include "qel_platform_windows/render/thread_caches.h"

#include <array>
#include <utility>

#include "qel_platform_windows/canvas/replay_state.h"
#include "qel_platform_windows/decor/borders.h"
#include "qel_platform_windows/decor/cache.h"
#include "qel_platform_windows/decor/gradient.h"
#include "qel_platform_windows/gfx/rendering_params.h"
#include "qel_platform_windows/image/frame_bitmap.h"
#include "qel_platform_windows/render/motion_cache.h"
#include "qel_platform_windows/render/render_pass.h"
#include "qel_platform_windows/text/text_content.h"

namespace qel_platform_windows::render {
namespace {

using Step = std::pair<std::string_view, void (*)()>;

// The size is written out: a row added without raising it does not compile, but raising it without
// a row leaves a null function that the purge would call. The geometries go through a lambda
// because their purge is a member function, which a plain function pointer cannot hold.
const std::array<Step, 9> kSteps = {{
    {"canvas replay", canvas::reset_replay_cache},
    {"decorations", decor::purge_cache},  // the offscreen contexts with it
    {"gradient stops", decor::purge_gradients},
    {"stroke styles", decor::purge_stroke_styles},
    {"geometries", [] { thread_geometries().purge(); }},
    {"motion captures", motion_cache::clear},
    {"text resources", text::purge_text_resources},
    {"text parameters", gfx::purge_rendering_params},
    {"image bitmaps", image::purge_frame_bitmaps},
}};

}  // namespace

// Walks the table from top to bottom on the calling thread, so the order of its rows is the order
// of purging.
void purge_thread_caches(const std::function<void(std::string_view)>& emptied) {
  for (const auto& [name, purge] : kSteps) {
    purge();
    // An empty function tests false, so the default argument skips the report.
    if (emptied) emptied(name);
  }
}

}  // namespace qel_platform_windows::render
