// The sheet's state on the engine thread: its open state, the slide panel,
// the detent memos, the measured panel and the drag cells, with the effects
// that drive the slide from the open state and the operations the panel's
// handlers call.
//
// Made once, under the view's owner, by `new_sheet_state` in this order:
// the popup open state, the slide panel, the open-state effect, the panel
// extent and swipe factor (animated values), the detent heights memo, the
// own detent (from `defaultDetent` now), the active and effective detent
// memos, the panel height, the drag cells, then the re-target, swipe-factor
// and "open"/"close" event effects.
//
// Every detent change emits "detentChange" before the state changes; close
// requests go through `popup::set_open`, which emits "openChange". Engine
// thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "qel_base/popup/slide.h"
#include "qel_base/popup/state.h"
#include "qel_base/sheet/detents.h"
#include "qel_core/reactive/reactive.h"
#include "qel_util/json.h"

namespace qel_base::sheet {

namespace r = qel_core::reactive;

// The prop signals the state reads.
struct SheetInputs {
  r::ReactiveHandle open, default_open, side, close_on_backdrop_press, close_on_swipe, detents, detent,
      default_detent;
};

// Read and written in place, without notifying.
struct DragCells {
  bool pending = false;
  float pending_target = 0.0f;
  bool dragging = false;
  // The panel's extent, max(measured height, 1), as the layout handler
  // last stored it.
  float extent = 1.0f;
  // The swipe factor effect's last answer.
  bool swipe_allowed = false;
};

struct SheetState {
  uint32_t instance = 0;
  r::OptionalHandle owner;
  SheetInputs props;
  popup::PopupState open;
  popup::SlidePanel slide;
  r::ReactiveHandle panel_extent;      // animated value
  r::ReactiveHandle swipe_factor;      // animated value
  r::ReactiveHandle detent_heights;    // memo of std::vector<float>
  r::ReactiveHandle own_detent;        // signal of m::OptionalDetent
  r::ReactiveHandle active_detent;     // memo of std::optional<uint32_t>
  r::ReactiveHandle effective_detent;  // memo of std::optional<uint32_t>
  r::ReactiveHandle panel_height;      // signal of float
  std::shared_ptr<DragCells> drag;
};

SheetState new_sheet_state(const SheetInputs& props, uint32_t instance);

// The "detentChange" payload: {detent: "medium" | "large" | {height} |
// {fraction}}.
qel_util::JsonValue detent_payload(const m::Detent& detent);

// Whether the sheet is open now (untracked).
bool open_now(const SheetState& state);

// Springs the panel's offset to `target` (a jump under reduced motion).
void spring_to(const SheetState& state, float target, std::optional<float> velocity);
// The effective detent's offset in the measured panel, untracked.
std::optional<float> target_offset(const SheetState& state);
// Springs to the effective detent unless a drag owns the panel or the
// same target is already pending.
void settle(const SheetState& state);
// Emits "detentChange" for `detents[index]` and makes it the own detent
// when `detent` is not controlled; controlled, settles after the script's
// turn. An index past the list does nothing.
void select_detent(const SheetState& state, size_t index);

// The panel's pan handlers.
void drag_start(const SheetState& state);
void drag_end(const SheetState& state, const PanRelease& release);

// The grabber's press and accessibility actions.
void grabber_press(const SheetState& state);
void grabber_action(const SheetState& state, std::string_view action);
// The grabber's accessibility value, tracked.
std::optional<GrabberValue> tracked_grabber_value(const SheetState& state);

// The backdrop's press: "cancel", then a close with "backdropPress" when
// `closeOnBackdropPress` is on.
void backdrop_press(const SheetState& state);
// The modal's request to close (Escape): "cancel", then a close with
// "cancel" when `close_on_escape` (a bool signal) is on.
void request_close(const SheetState& state, r::ReactiveHandle close_on_escape);

// The panel's layout: stores the extent and height, the resting offset and
// the measured size, corrects the off-screen translation, and starts a
// pending slide-in.
void panel_layout(const SheetState& state, float width, float height);

}  // namespace qel_base::sheet
