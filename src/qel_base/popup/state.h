// The open state of one popup instance and its three events.
//
// A popup is open by its `open` prop when the script gives one (controlled:
// 0 closed, 1 open), else by its own flag, which starts at `defaultOpen`
// (read once) and follows the popup's own requests (uncontrolled). Every
// request to open or close goes through `set_open`: it compares with the
// outstanding request, else the effective state, and queues "openChange"
// ({open, reason}) only when the request changes something. A controlled
// request waits for the script: its value is kept as the pending request
// until a deferred call (queued under the state's owner) clears it, so a
// repeat before then emits nothing.
//
// The shown tracking reports "open" one deferred call after its source
// (the presence's present flag, or a show condition) became true, unless it
// went false again first, and "close" once per reported "open" when the
// source goes false. In the popover form the close reason (recorded by a
// close request) is cleared when "open" or "close" is reported, and by a
// refused controlled close.
//
// Engine thread only. A deferred call whose owner was disposed is dropped
// by the executor uncalled, so it touches no disposed signal.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "qel_core/reactive/reactive.h"

namespace qel_base::popup {

namespace r = qel_core::reactive;

enum class OpenChangeReason : uint8_t {
  TriggerPress = 0,
  PressOutside = 1,
  BackdropPress = 2,
  Swipe = 3,
  Cancel = 4,
  Select = 5,
  Hover = 6,
  Focus = 7,
  LongPress = 8,
  ContextMenu = 9,
  InputChange = 10,
};
// The reason as the script sees it ("triggerPress" ...).
std::string_view reason_name(OpenChangeReason reason);

// The cells of a state that are read and written in place, without
// notifying anybody.
struct OpenCells {
  std::optional<bool> pending;
  std::optional<OpenChangeReason> close_reason;
};

struct PopupState {
  r::OptionalHandle owner;
  // The `open` prop's signal (an OptionalBool) and the own open flag.
  r::ReactiveHandle open_prop;
  r::ReactiveHandle own_open;
  std::shared_ptr<OpenCells> cells;
  // The component element the events go to.
  uint32_t instance = 0;
};

// Made while the view is built: reads `defaultOpen` (a bool signal) once,
// untracked, and records the current owner.
PopupState new_state(r::ReactiveHandle open_prop, r::ReactiveHandle default_open, uint32_t instance);

// The effective open state; tracked reads subscribe to both the prop and
// the own flag.
std::expected<bool, r::Failure> is_open(const PopupState& state, bool tracked = true);

// The one way to ask for a change. `record_reason` is the popover form: a
// close request records its reason first, even when it changes nothing.
void set_open(const PopupState& state, bool requested, OpenChangeReason reason, bool record_reason = false);

// Takes the close reason (reads it and clears it).
std::optional<OpenChangeReason> take_close_reason(const PopupState& state);

// Shown tracking over `source` (a bool signal or memo), made with the view;
// runs once at once. With `state` given (the popover form), reporting
// "open" or "close" clears its close reason.
struct ShownCells {
  bool shown = false;
  uint64_t emissions = 0;
  bool open_emitted = false;
};
std::shared_ptr<ShownCells> shown_effect(r::ReactiveHandle source, uint32_t instance,
                                         std::shared_ptr<OpenCells> popover_form = nullptr);

}  // namespace qel_base::popup
