// What a native component registers to take part in touch handling on a
// node it hosts: should-set questions (does the node want to become the
// touch responder), asked in capture and in bubble order, and the handlers
// of the responder calls (grant, reject, start, move, end, release,
// terminate). Each handler gets the gesture event: the shared gesture
// state of the window's touches, the event's time and pointer fields, and
// an answer byte that a should-set handler sets to say yes. The instance
// that hosts the node keeps the record by node (`ComponentInstance::
// responders`). Engine thread only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "qel_core/input/pointer_centroid.h"
#include "qel_core/reactive/reactive.h"
#include "qel_util/rc.h"

namespace qel_core::components::inline instances {

// The gesture of the window's active touches: their centroid, the
// movement it made while the touch count stayed, its velocity and the
// counts (the tracker), and where the gesture started.
struct GestureState {
  input::CentroidTracker tracker;
  input::Point start;
  friend bool operator==(const GestureState&, const GestureState&) = default;
};

struct GestureEvent {
  GestureState state;
  double timestamp = 0;
  // The event's two pointer fields, handed on unchanged.
  std::uint32_t pointer_value = 0;
  std::uint32_t pointer_flags = 0;
  // A should-set handler sets it to say yes.
  std::uint8_t answer = 0;
};

class GestureHandler : public qel_util::RcCounted {
 public:
  virtual ~GestureHandler() = default;
  virtual bool call(GestureEvent& event) = 0;
};
using GestureHandlerRef = qel_util::Rc<GestureHandler>;

// A handler and the owner it runs under (none: it runs as it is).
struct ResponderHandler {
  GestureHandlerRef handler;
  reactive::OptionalHandle owner;
};

// Question kinds of should-set entries.
inline constexpr std::uint8_t kAskOnStart = 0;
inline constexpr std::uint8_t kAskOnMove = 1;
inline constexpr std::uint8_t kAskOnClaim = 2;

struct ShouldSetEntry {
  std::uint8_t question = kAskOnStart;
  bool capture = false;
  // What a yes grants: the responder blocks the platform's own gestures.
  bool block = false;
  // None: the entry answers yes by itself.
  ResponderHandler handler;
};

enum class ResponderCall : std::uint8_t { Grant = 0, Reject, Start, Move, End, Release, Terminate };

struct ResponderRecord : qel_util::RcCounted {
  std::vector<ShouldSetEntry> should_set;
  std::array<ResponderHandler, 7> calls{};
  // While set, the holder does not give the responder up.
  bool keeps_responder = false;
  ResponderHandler& call(ResponderCall which) { return calls[static_cast<std::size_t>(which)]; }
};
using ResponderRecordRef = qel_util::Rc<ResponderRecord>;

}  // namespace qel_core::components::inline instances
