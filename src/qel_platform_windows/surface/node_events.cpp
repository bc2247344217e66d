/*
 * Sends each node event of a turn one of two ways: an appearance event settles the surface's
 * shade, and every other kind goes to the key capture tables, whose result is ignored.
 */
#include "qel_platform_windows/surface/node_events.h"

#include "qel_platform_windows/surface/appearance_refresh.h"

namespace qel_platform_windows::surface {

namespace {

constexpr std::uint64_t kAppearanceLight = 1;
constexpr std::uint64_t kAppearanceDark = 2;

void follow_appearance(Surface& surface, std::uint64_t appearance) {
  // Only 1 and 2 force a shade; any other word takes the environment's scheme, so 0 with
  // color_scheme true gives shade 1.
  const bool dark = appearance == kAppearanceDark    ? true
                    : appearance == kAppearanceLight ? false
                                                     : surface.environment.color_scheme;
  const std::uint8_t shade = dark ? 1 : 0;
  // An unchanged shade ends here, so a repeated event does not apply the appearance again.
  if (surface.dark == shade) return;
  surface.dark = shade;
  surface::apply_appearance(surface);
}

}  // namespace

void apply_node_events(Surface& surface, std::span<const qel_core::tree::NodeEvent> events) {
  for (const qel_core::tree::NodeEvent& event : events) {
    if (event.kind == qel_core::tree::kNodeEventAppearance) {
      follow_appearance(surface, event.word);
    } else {
      (void)key_bindings::apply_key_event(surface.key_capture, event);
    }
  }
}

}  // namespace qel_platform_windows::surface
