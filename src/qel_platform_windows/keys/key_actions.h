// Who takes a key and what a window does with keys nobody kept.
//
// The responder walk goes from a view up through its ancestors within its
// window (an app window's root, a modal view whose node id is the window's,
// ends it) and visits at most kResponderWalkLimit views. A view listens to
// keys when it reports key-downs or key-ups or has a `captureKeys` of all,
// text or a non-empty keystroke list; it captures a keystroke when it is
// not disabled and its `captureKeys` is all or lists the keystroke.
//
// The engine's key states (node event 21, `KeyScopes`) redirect the walk.
// A placed overlay's view stands in its window's view, not in its parent's:
// its key state names the parent, and the walk goes on from the parent's
// view (when that view is in the same window) instead of the window's root.
// A window root's key state names the element that takes the window's keys
// (the focused one in its scope): a walk that starts at the root starts
// there. And a view whose key state says that its scope handles keys
// listens to keys, also where the view it names is not at hand.
//
// The built-in actions, tried in this order until one takes the key: the
// selection keys of the thread's selected text (Escape clears it, Ctrl+C
// and Ctrl+Insert copy it, Ctrl+A selects the whole text), first of one
// text view, then of a selectable container's gesture; Escape hides a
// window that closes on Escape; Escape blurs the focused text
// field, and Escape, BrowserBack and Alt+Left go back; Space, the page
// keys, Home, End and the arrows scroll the scroll view under the pointer
// (else under the window's centre); Tab moves the focus, wrapping, in the
// views' focus order (`view/focus_order.h`).
#pragma once

#include <optional>

#include "qel_core/input/keystroke.h"
#include "qel_core/records/node_id.h"
#include "qel_platform_windows/key_bindings/bound_keys.h"
#include "qel_platform_windows/keys/key_record.h"
#include "qel_platform_windows/mount/view_table.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::keys {

inline constexpr int kResponderWalkLimit = 1024;

// The keyboard scroll modes the engine hears (EngineEvent 33).
inline constexpr uint32_t kScrollPixels = 0;
inline constexpr uint32_t kScrollPages = 1;
inline constexpr uint32_t kScrollToStart = 2;
inline constexpr uint32_t kScrollToEnd = 3;

// The keystroke of a key record as key captures and bindings name it: a
// keypad or other key that types `*` is Shift+8, one that types `+` is
// Shift+=. No key for a code that names none.
std::optional<qel_core::input::Keystroke> keystroke_of(const KeyRecord& record);

// The key states the engine told and the views they name; empty: the walk
// follows the parent views alone.
struct KeyScopes {
  const key_bindings::KeyCaptureTables* states = nullptr;
  const mount::ViewTable* views = nullptr;
};

bool listens_to_keys(const view::View& start, const KeyScopes& scopes = {});
bool captures_key(const view::View& start, const std::optional<qel_core::input::Keystroke>& stroke,
                  const KeyScopes& scopes = {});
// Whether a view on the responder walk from `start` reports key-downs (the
// script handles onKeyDown there): a captured key-down is consumed only
// then, else it goes on as the key it was, with its character.
bool hears_key_downs(const view::View& start, const KeyScopes& scopes = {});

// The view that Space and Enter press, when the window's focused view
// reports presses and is not disabled: what a click anywhere on it presses,
// the innermost pressable view of its chain of only children that cover it
// whole, else the focused view itself.
view::ViewRef press_target(surface::Surface& surface, qel_core::records::NodeId window);
// Presses the press target for a key-down of Space or Enter without any
// modifier; answers whether there was one. A repeat of the held key is
// taken without pressing again.
bool press_keys(surface::Surface& surface, qel_core::records::NodeId window, const KeyRecord& record);

// One step of keyboard scrolling for a view of `viewport` extent along the
// axis: the new offset, clamped into [min, max].
float keyboard_scroll_target(uint32_t mode, float amount, float current, float min, float max, float viewport);

bool selection_keys(surface::Surface& surface, const KeyRecord& record);
bool gesture_selection_keys(surface::Surface& surface, const KeyRecord& record);
bool escape_closes_window(surface::Surface& surface, qel_core::records::NodeId window, const KeyRecord& record);
bool back_keys(surface::Surface& surface, const KeyRecord& record);
bool scroll_keys(surface::Surface& surface, qel_core::records::NodeId window, const KeyRecord& record);
bool tab_focus(surface::Surface& surface, qel_core::records::NodeId window, const KeyRecord& record);

// The built-in actions in their order; answers whether one took the key.
bool run_key_actions(surface::Surface& surface, qel_core::records::NodeId window, const KeyRecord& record);

}  // namespace qel_platform_windows::keys
