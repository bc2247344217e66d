// The core's outgoing node events: fixed-size records for the platform, each
// with its kind first, queued during a turn by the prop setters and the tree
// code and sent at the end of the frame update. When a node is released in
// the same turn, the events about it that were queued before its release
// describe a node that no longer exists (its id may already name a new
// node): `prune` drops them before the list is sent. Engine thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "qel_core/messages/prop.h"
#include "qel_core/records/node_id.h"

namespace qel_core::tree {

// Event kinds. Kinds 3 and 6 name a node by id and are the ones pruned.
inline constexpr std::uint32_t kNodeEventAnnounce = 3;
inline constexpr std::uint32_t kNodeEventTrackedInteractions = 4;  // word: the tracked interactions
inline constexpr std::uint32_t kNodeEventInteractionFlags = 5;     // word: the interaction flags
inline constexpr std::uint32_t kNodeEventPaintOrder = 6;
inline constexpr std::uint32_t kNodeEventDirection = 18;        // word: the root's direction setting
inline constexpr std::uint32_t kNodeEventAppearance = 19;       // word: the root's appearance byte
inline constexpr std::uint32_t kNodeEventKeyBindings = 20;      // bindings: the root's kept bindings
// word: a window root's or a placed overlay's key state, the handler byte
// in the low 32 bits and the key target's id in the high 32 bits.
inline constexpr std::uint32_t kNodeEventKeyState = 21;
// word: the transition's length, seconds << 32 | nanoseconds.
inline constexpr std::uint32_t kNodeEventShaderTransition = 27;

// One key binding of the root's key map (prop kind 103). Kind 2 bindings are
// the ones the platform handles itself. `group` 1 puts the binding in the
// global group, which the window's capture list holds after every other
// entry; `second_list` 1 sends it to the capture record's second list.
struct RootKeyBinding {
  std::uint8_t kind = 0;
  std::uint8_t modifiers = 0;
  std::uint32_t key = 0;
  std::uint32_t action = 0;
  std::uint8_t group = 0;
  std::uint8_t second_list = 0;
  // How the platform matches a kind 2 binding: switched on or off; the
  // window it is limited to (0: every window); its focus mark and its
  // priority (2 wins over a focused pressable element's own activation
  // keys when the key map's priority flag is set); whether a held key
  // fires it again; whether a key it took still goes on to the rest of
  // the key dispatch; whether it takes keys while a text field has the
  // focus (0: the field keeps them for its own editing).
  std::uint8_t enabled = 1;
  records::NodeId window = 0;
  std::uint8_t focus = 0;
  std::uint8_t priority = 0;
  std::uint8_t repeats = 0;
  std::uint8_t pass_through = 0;
  std::uint8_t while_editing = 1;
  friend bool operator==(const RootKeyBinding&, const RootKeyBinding&) = default;
};
using RootKeyBindings = std::vector<RootKeyBinding>;

// A binding that matches typed text rather than a key: the text it takes
// and the id the key command names.
struct CharacterBinding {
  std::string text;
  std::uint32_t id = 0;
  friend bool operator==(const CharacterBinding&, const CharacterBinding&) = default;
};

// The window's key capture record: the bindings the window captures, in
// capture order (the root's key map prop carries this list), the bindings
// marked for the second list, and a flag byte.
struct KeyCaptureRecord {
  RootKeyBindings capture;
  RootKeyBindings second;
  std::uint8_t flag = 0;
};

// What the platform is told with a kind 20 event: the kept bindings and the
// mode byte.
struct KeyBindingsRecord {
  std::shared_ptr<const RootKeyBindings> bindings;
  std::uint8_t mode = 0;
  // The key map's priority flag (see RootKeyBinding::priority).
  std::uint8_t priority = 0;
  // The character bindings, matched against the character a key-down that
  // no key binding took is about to type; none: the key map matches no
  // text.
  std::shared_ptr<const std::vector<CharacterBinding>> characters;
};

struct NodeEvent {
  std::uint32_t kind = 0;
  records::NodeId node = 0;
  std::uint64_t word = 0;
  messages::SharedText text;
  std::shared_ptr<const KeyBindingsRecord> bindings;
};

// Which releases the pruning must honour: each released node id with the
// length the list had at its release; the ids whose kind 3 event was kept
// (announced); the list's length after the last pruning.
struct RemovedNodeLog {
  std::unordered_map<records::NodeId, std::uint64_t> removals;
  std::unordered_set<records::NodeId> announced;
  std::uint64_t processed = 0;
};

class NodeEventList {
 public:
  void push(NodeEvent event) { events_.push_back(std::move(event)); }
  // A node was released: events queued about it so far are to be dropped.
  // Nothing is recorded while the list is empty, since nothing could be.
  void note_released(records::NodeId id);
  // Drops the kind 3 and 6 events queued before their node's release,
  // keeping the order of the rest.
  void prune();
  // Hands the list over for sending; the next turn's positions count from
  // the empty list.
  std::vector<NodeEvent> take();

  const std::vector<NodeEvent>& events() const { return events_; }
  const std::optional<RemovedNodeLog>& removed_log() const { return log_; }

 private:
  std::vector<NodeEvent> events_;
  std::optional<RemovedNodeLog> log_;
};

}  // namespace qel_core::tree
