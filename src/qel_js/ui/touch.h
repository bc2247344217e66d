// The responder system: which element owns a touch or pointer sequence.
//
// While a pointer is down at most one element is the responder. Elements
// ask for it through their should-set handlers (capture from the root end,
// then bubble from the target), the current responder may refuse to give it
// up (`onResponderTerminationRequest` returning false), and only the
// responder hears the start, move, end, release and terminate events of the
// sequence. Around that every element on the touch's path may observe the
// raw events with capture and bubble handlers.
//
// The paths are taken when a touch starts: the points of the touch record
// carry their hit paths (the hit element first, then its ancestors), and the
// nodes among them that have touch handlers are kept per identifier until
// that identifier ends. Handlers come from the node's touch handler list
// (dom::set_responder_handler), indexed like protocol::kResponderPropNames.
//
// Only the boolean true claims or takes the responder lock, only the boolean
// false refuses a termination. A handler's exception goes to the error
// boundary of the node's owner; one that no boundary takes stops the
// dispatch, rolls back a grant that would outlive the gesture and is
// reported through the host. Engine thread only, inside a script entry.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "qel_core/input/pointer_centroid.h"
#include "qel_core/input/touch.h"
#include "qel_js/context/handles.h"
#include "quickjs.h"

namespace qel_js::inline ui::touch {

// The touch prop indexes the dispatch calls (protocol::kResponderPropNames).
enum TouchProp : uint8_t {
  kTouchStart = 0,
  kTouchMove = 1,
  kTouchEnd = 2,
  kTouchCancel = 3,
  kStartShouldSet = 8,
  kMoveShouldSet = 9,
  kResponderGrant = 12,
  kResponderReject = 13,
  kResponderStart = 14,
  kResponderMove = 15,
  kResponderEnd = 16,
  kResponderRelease = 17,
  kResponderTerminate = 18,
  kResponderTerminationRequest = 19,
};

inline constexpr const char* kTouchPropInvariant = "a touch prop";

// The gesture as should-set handlers see it: the pointers' centroid (as
// moveX/moveY), where this gesture began (x0/y0), the travel and smoothed
// velocity of the centroid while the pointer count stayed, and the count.
struct GestureState {
  qel_core::input::CentroidTracker tracker;
  float x0 = 0;
  float y0 = 0;
};

// A grant as a dispatch recorded it.
struct ResponderGrant {
  bool set = false;
  uint32_t node = 0;
  uint32_t generation = 0;
};

// One per context.
struct ResponderState {
  std::optional<uint32_t> responder;
  uint32_t generation = 0;  // counts grants, wrapping
  bool lock = false;        // the responder holds the native responder lock
  handles::HeldValue event_prototype;
  // Touch identifier -> the nodes with touch handlers on its path when it
  // started, target first.
  std::unordered_map<uint32_t, std::vector<uint32_t>> paths;
  GestureState gesture;
};

// Updates the gesture for a start or move event (end and cancel leave it).
void update_gesture(GestureState& gesture, const qel_core::input::TouchEvent& event);

// The whole dispatch of one touch record. Exceptions are reported, never
// returned.
void dispatch_touch(JSContext* ctx, const qel_core::input::TouchEvent& event);

}  // namespace qel_js::ui::touch
