/*
 * Filters a window's size and insets through the caller's cache, then sends the engine a frame
 * message and, where the insets differ, an element event for the same node. No state is kept here,
 * so the caller must pass the same cache for the same window each time.
 */
#include "qel_platform_windows/app_window/window_metrics.h"

#include <utility>

#include "qel_core/messages/engine_event.h"
#include "qel_core/records/element_event.h"
#include "qel_core/records/event_kind.h"

namespace qel_platform_windows::app_window {

bool report_window_metrics(surface::Surface& surface, qel_core::records::NodeId node, MetricsCache& cache,
                           float width, float height, const WindowInsets& insets) {
  // Not above 0 (NaN included): there is nothing to lay out yet.
  if (!(width > 0)) return true;
  if (cache.set && cache.width == width && cache.height == height && cache.insets == insets) return true;
  // Worked out before the cache is overwritten below; afterwards the old insets are gone and the
  // comparison would come out equal.
  const bool insets_changed = !cache.set || !(cache.insets == insets);
  cache = MetricsCache{.set = true, .width = width, .height = height, .insets = insets};
  surface::send_engine_message(
      surface, qel_core::messages::ViewFrame{.window = node,
                                             .insets = {insets.top, insets.right, insets.bottom, insets.left},
                                             .size = {width, height}});
  if (insets_changed) {
    qel_core::records::FieldList fields;
    // The sides are pushed in a fixed order, and each float is widened to double, the type in
    // which the payload is read back.
    fields.fields.push_back({"top", double{insets.top}});
    fields.fields.push_back({"right", double{insets.right}});
    fields.fields.push_back({"bottom", double{insets.bottom}});
    fields.fields.push_back({"left", double{insets.left}});
    surface::send_engine_event(surface, node, qel_core::records::EventKind::Insets, std::move(fields));
  }
  return false;
}

}  // namespace qel_platform_windows::app_window
