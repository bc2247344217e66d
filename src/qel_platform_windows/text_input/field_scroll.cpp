/*
 * Turns a vertical position in float DIPs into the whole number the edit service takes, moves the
 * field's text there and refreshes what depends on the scroll position.
 */
#include "qel_platform_windows/text_input/field_scroll.h"

#include <cmath>
#include <limits>

#include "os/textedit/text_services.h"
#include "os/textedit/textedit_values.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/text_input/field_layer.h"
#include "qel_platform_windows/text_input/text_field.h"
#include "qel_platform_windows/view/dirty.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::text_input {

std::int32_t scroll_offset(float y) {
  // The double holds the limit 2147483647 exactly, where a float would round it up and the cast
  // could overflow. So 12.6 gives 13, -3 gives 0 and 1e10 gives 2147483647.
  const double offset = std::round(static_cast<double>(y));
  if (std::isnan(offset) || offset <= 0) return 0;
  constexpr double kMost = std::numeric_limits<std::int32_t>::max();
  return offset >= kMost ? std::numeric_limits<std::int32_t>::max() : static_cast<std::int32_t>(offset);
}

void scroll_to(view::View& view, float y) {
  TextField* field = view.text_field.get();
  if (field == nullptr || !field->pair || !field_hosted(view)) return;
  os::window::Point to{0, scroll_offset(y)};
  (void)field->pair.services->send_message(os::textedit::EM_SETSCROLLPOS, 0, reinterpret_cast<os::window::LParam>(&to));
  view::mark_dirty(view);
  update_client_rect(*field, view.frame.width, view.frame.height);
  // The field keeps only its surface's key, so the surface is looked up here and held until the
  // flush is done.
  const surface::SurfaceRef surface = surface::surface_for_window(field->surface_key);
  (void)flush_host_changes(surface.get(), view, *field);
}

}  // namespace qel_platform_windows::text_input
