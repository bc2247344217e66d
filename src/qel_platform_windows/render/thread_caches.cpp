#include "qel_platform_windows/render/thread_caches.h"

#include "qel_platform_windows/canvas/replay_state.h"
#include "qel_platform_windows/decor/borders.h"
#include "qel_platform_windows/decor/cache.h"
#include "qel_platform_windows/decor/gradient.h"
#include "qel_platform_windows/gfx/rendering_params.h"
#include "qel_platform_windows/image/frame_bitmap.h"
#include "qel_platform_windows/render/motion_cache.h"
#include "qel_platform_windows/text/text_content.h"

namespace qel_platform_windows::render {

void purge_thread_caches() {
  canvas::reset_replay_cache();
  decor::purge_cache();  // the offscreen contexts with it
  decor::purge_gradients();
  decor::purge_stroke_styles();
  motion_cache::clear();
  text::purge_text_resources();
  gfx::clear_rendering_params_cache();
  image::purge_frame_bitmaps();
}

}  // namespace qel_platform_windows::render
