// The target a press recorded for its pointer when it landed on a text
// field, on selectable text or on content hosted by a view: every later
// phase of that pointer (move, release, cancel) goes to it.
//
// - Host: the content's own pointer handling, with the point relative to
//   the content's origin.
// - TextField: the field's service (text_input/field_pointer.h).
// - SelectableText: the view's own selection, by characters, words or
//   lines (selectable_view/text_view_selection.h), with the point mapped
//   into the view.
// - SelectionContainer: the text views inside a selectable ancestor select
//   as one text (selectable_view/container_selection.h), with the same
//   thresholds.
#pragma once

#include <array>
#include <cstdint>

#include "qel_platform_windows/selectable_view/selection_owner.h"
#include "qel_platform_windows/text_input/field_pointer.h"
#include "qel_platform_windows/view/view.h"
#include "qel_util/rc.h"

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::text_input {

enum class PointerTargetKind : std::uint8_t { Host = 0, TextField = 1, SelectableText = 2, SelectionContainer = 3 };

struct PointerTarget {
  PointerTargetKind kind = PointerTargetKind::TextField;
  view::ViewRef view;
  // Host: the content and its origin in the view (local DIPs).
  qel_util::Rc<view::Host> content;
  float origin_x = 0, origin_y = 0;
  // SelectionContainer: the selectable ancestor the press landed in; `view`
  // is the view the press hit.
  view::ViewRef container;
  explicit operator bool() const { return static_cast<bool>(view); }
};

using selectable_view::kPressableSelectDragDistance;
using selectable_view::kSelectDragDistance;

// One phase of the pointer at window DIPs (x, y) for its target; answers
// whether the target handled it. `modifiers` are shift, control, alt,
// meta (each 0 or 1). A target whose view lost its field, text or
// selection state answers false and does nothing.
bool pointer_event(PointerTarget& target, surface::Surface& surface, FieldPointerPhase phase, float x, float y,
                   std::uint32_t clicks, const std::array<std::uint8_t, 4>& modifiers);

// A press on selectable text in the view, when the view shows text that
// can be selected: the target for it.
bool is_selectable_text(const view::View& view);

}  // namespace qel_platform_windows::text_input
