// The records of the frame update's focus pass and of its key and inset
// phase, kept in CoreState.
//
// The focus setter of class resolution (`Resolver::update_interaction_state`)
// only records which element has focus; the focus pass turns that record
// into the focus chain (the focused element and its ancestors) and keeps the
// chain's marks and events. The key and inset phase keeps the root's
// listening for back and key-command events, the escape binding's state, the
// env() inset users and the layout animation sent ahead of a frame.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "qel_core/records/node_id.h"
#include "qel_core/records/view_update.h"
#include "qel_core/tree/node_events.h"

namespace qel_core::state {

// A (NodeKey, NodeId) pair; valid while the slab entry at the key is live
// and carries the id.
using KeyAndId = std::pair<std::uint32_t, records::NodeId>;

struct FocusChainState {
  // The focused element first, then each parent up to the topmost
  // ancestor; empty while nothing has focus. `spare` is the buffer the
  // next chain is built into.
  std::vector<KeyAndId> chain;
  std::vector<KeyAndId> spare;
  // Set when the chain changed; the watch step reads and clears it.
  bool chain_changed = false;
  // Raised when the focus-visible mode turned on while an element has
  // focus; taken by the next focus pass.
  bool visible_raised = false;
  // The element that holds the focus-visible mark (state bit 0x800).
  std::optional<KeyAndId> visible_holder;
  // The focus context: the flag the focus setter computes for the focused
  // element, the shared record, and the flag last published (0 or 1; 2:
  // nothing published yet, so nothing is republished).
  std::uint8_t context_flag = 0;
  std::shared_ptr<const records::FocusContext> context_record;
  std::uint8_t context_published = 2;
  // The element whose onBlur the core sent itself when the element it had
  // focused left every root: the UI's own Blur for its view, which follows
  // when the view leaves its window, is not sent on again.
  std::optional<records::NodeId> blurred_by_core;
};

// The layout animation slot: an animation id (none: nothing pending) and
// the animation a `Transaction` carries.
struct LayoutAnimationSlot {
  std::optional<std::uint32_t> id;
  records::LayoutAnimation animation;
};

// The handler lists of the root's application events, in the order of
// ComponentState::app_event_listeners.
inline constexpr std::size_t kBackPressList = 0;
inline constexpr std::size_t kKeyCommandList = 1;
inline constexpr std::size_t kBackProgressList = 2;

// The env() units an element's style uses (up to eight; 255 marks an unused
// place) and the values they last resolved to.
struct EnvRecord {
  std::array<std::uint8_t, 8> units{255, 255, 255, 255, 255, 255, 255, 255};
  std::array<float, 8> values{};
  // The element no longer uses env() values: dropped at the next refresh.
  bool free = false;
};

// Whether something in a key scope handles keys (1) or not (0), and the
// element that receives the scope's keys.
struct KeyStatePair {
  std::uint8_t handler = 0;
  records::NodeId target = 0;
  friend bool operator==(const KeyStatePair&, const KeyStatePair&) = default;
};

// The window's key capture list and the key states of its scopes.
struct KeyCaptureState {
  // The base keystroke list, which the window always captures; none means
  // an empty one. Handed on as it is (shared) when nothing joins it.
  std::shared_ptr<const tree::KeyCaptureRecord> base;
  // The script's key map the last build read: another one is a rebuilt key
  // map, which the next frame captures.
  const void* keymap_seen = nullptr;
  // The key state last told for each window root and each placed overlay,
  // by NodeId.
  std::unordered_map<records::NodeId, KeyStatePair> roots;
  std::unordered_map<records::NodeId, KeyStatePair> overlays;
  // The further windows whose root was last told a capture list holding
  // Escape, by NodeId.
  std::unordered_set<records::NodeId> escape_windows;
};

struct KeyPhaseState {
  // One-shot change flags of the three handler lists (raised by whoever
  // adds or removes a handler), and the key-command list's force flag (the
  // capture list is built again at the next frame, once).
  std::array<bool, 3> lists_changed{false, false, false};
  bool key_commands_forced = false;
  // The focused element, or an element between it and the topmost
  // cancelable overlay, binds the escape key itself.
  bool escape_consumed_in_focus = false;
  KeyCaptureState capture;
  // What the overlay stack published when the phase last looked: the top
  // overlay is dismissed by escape, or by the back press.
  bool escape_dismissible_seen = false;
  bool back_dismissible_seen = false;
  // One-shot request to re-resolve the env() insets; the elements whose
  // style uses env() values, by id, each with its record; scratch ids.
  bool env_refresh = false;
  std::unordered_map<records::NodeId, EnvRecord> env_users;
  std::vector<records::NodeId> env_scratch;
  // The keyboard inset height and the duration of the keyboard's
  // animation, from the window metrics (points, ms).
  float keyboard_inset = 0;
  float keyboard_animation_value = 0;
  LayoutAnimationSlot pending_layout_animation;
  LayoutAnimationSlot current_layout_animation;
};

}  // namespace qel_core::state
