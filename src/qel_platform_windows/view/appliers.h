// The view appliers of image sources, scroll-view settings and offsets, and
// canvas display lists.
//
// Mounting looks the view up and hands it over; each applier updates the
// view's per-kind state, marks the view dirty and asks for the work that
// follows (an image load, a scroll animation, a settle). A view without the
// applier's per-kind state is left unchanged.
#pragma once

#include <cstdint>

#include "qel_core/records/view_update.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::view {

// Where an applier's follow-up work goes: the surface's image loads (none:
// nothing is loaded), its window key and its scale factor.
struct ApplierContext {
  ImageLoads* image_loads = nullptr;
  std::uint64_t window_key = 0;
  float scale = 1;
};

// A new source (or placeholder) for an image view. An unchanged source only
// refreshes the running request; a changed one counts its slot's generation
// up and forgets the loaded image, then loads at the view's size, or, for a
// view without a size, posts one deferred load.
void set_image_source(const ApplierContext& context, View& view, const qel_core::records::SetImageSource& update);

void set_scroll_flags(View& view, const qel_core::records::SetScrollSettings& flags);
// Stores the content size; an offset left more than 0.5 beyond the new
// range asks for one settle.
void set_scroll_content_size(View& view, float width, float height);
// Moves the offset and the current gesture by the inserted content's extent
// (the cross axis is dropped unless the view zooms).
void shift_scroll_offset(View& view, float dx, float dy);
void set_scroll_config(View& view, const qel_core::records::ScrollConfig& config);
// Pull to refresh on a vertical scroll view: turning it on while not pulled
// scrolls to the refresh position, turning it off while pulled scrolls back
// to 0, each in 300 ms (not while the user drags).
void set_refreshing(View& view, bool refreshing);

// Replaces a scroll view's sticky headers; a header that is no longer
// listed loses its sticky offset and is repainted.
void set_sticky_headers(View& scroll_view, std::vector<std::optional<qel_core::records::StickyEntry>> entries);

// Stores a canvas's display list; the image table keeps the images that the
// list still draws (emptied when it holds more than 256) and the missing
// ones are requested. The list's slot values give way to the ones the
// window's animations drive on the view.
void set_canvas_display_list(const ApplierContext& context, View& view,
                             std::shared_ptr<const qel_core::records::CanvasDisplayList> list);

}  // namespace qel_platform_windows::view
