/*
 * Passes each phase of a pointer to the handler for the kind of target its press recorded. The
 * kinds differ in the coordinates they are given: hosted content gets a point relative to its
 * origin, selectable text one local to the view, and fields and selection containers the window
 * point as it came.
 */
#include "qel_platform_windows/text_input/pointer_target.h"

#include "qel_platform_windows/input/map_point.h"
#include "qel_platform_windows/selectable_view/container_selection.h"
#include "qel_platform_windows/selectable_view/text_view_selection.h"

namespace qel_platform_windows::text_input {

namespace {

bool host_event(PointerTarget& target, FieldPointerPhase phase, float x, float y, std::uint32_t clicks,
                const std::array<std::uint8_t, 4>& m) {
  if (!target.content) return false;
  const input::LocalPoint local = input::local_point(*target.view, x, y);
  view::LayerPointerInput event;
  // Each modifier takes the lowest bit of its own byte, shift first: shift with alt gives 1 +
  // 65536 = 65537.
  event.modifiers = (m[0] != 0 ? 1u : 0u) | (m[1] != 0 ? 1u << 8 : 0u) | (m[2] != 0 ? 1u << 16 : 0u) |
                    (m[3] != 0 ? 1u << 24 : 0u);
  // A local point (50, 20) with the content's origin at (8, 4) reaches the content as (42, 16).
  event.x = local.x - target.origin_x;
  event.y = local.y - target.origin_y;
  event.clicks = clicks;
  event.phase = static_cast<std::uint8_t>(phase);
  return target.content->pointer_event(event);
}

}  // namespace

bool is_selectable_text(const view::View& view) {
  // The selectable flag alone is not enough: without selection lines there is nothing to place a
  // selection in.
  return view.text && view.text->selectable() && selectable_view::selection_lines(view) != nullptr;
}

bool pointer_event(PointerTarget& target, surface::Surface& surface, FieldPointerPhase phase, float x, float y,
                   std::uint32_t clicks, const std::array<std::uint8_t, 4>& modifiers) {
  if (!target.view) return false;
  switch (target.kind) {
    case PointerTargetKind::Host: return host_event(target, phase, x, y, clicks, modifiers);
    case PointerTargetKind::TextField:
      return field_pointer_event(surface, *target.view, phase, x, y, clicks, modifiers);
    case PointerTargetKind::SelectableText: {
      const input::LocalPoint local = input::local_point(*target.view, x, y);
      return selectable_view::text_view_pointer_event(*target.view, static_cast<std::uint8_t>(phase), local.x,
                                                      local.y, clicks, modifiers[0] != 0);
    }
    case PointerTargetKind::SelectionContainer:
      // The container is a reference of its own beside `view`, so it is checked separately before
      // it is used.
      if (!target.container) return false;
      return selectable_view::container_pointer_event(surface, *target.container, target.view.get(),
                                                      static_cast<std::uint8_t>(phase), x, y, clicks,
                                                      modifiers[0] != 0);
  }
  // Reached only when `kind` holds a value outside the enumerators.
  return false;
}

}  // namespace qel_platform_windows::text_input
