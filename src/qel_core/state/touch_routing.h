// The core's record of native touch routing for one window's touches: the
// responder candidates of each active touch, the current responder with
// the node it shows pressed, the gesture state and the two slots that say
// which node blocks the platform's own gesture handling (slot 0 the
// script's, slot 1 the core's responder). Engine thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "qel_core/components/instances/responder.h"
#include "qel_core/records/node_id.h"

namespace qel_core::state {

// A node and the instance whose native component takes part for it.
struct ResponderCandidate {
  records::NodeId node = 0;
  records::NodeId host = 0;
  friend bool operator==(const ResponderCandidate&, const ResponderCandidate&) = default;
};

struct NativeBlockSlot {
  bool blocks = false;
  records::NodeId node = 0;
};

// The pointer gesture in progress: the element that claimed it, the
// instance hosting it, the pointer that drives it and where (window
// points) it went down.
struct PointerGestureHold {
  records::NodeId node = 0;
  records::NodeId host = 0;
  std::uint32_t pointer = 0;
  float start_x = 0;
  float start_y = 0;
};

struct TouchRouting {
  // By touch identifier: the candidates in bubble order, target first.
  std::unordered_map<std::uint32_t, std::vector<ResponderCandidate>> touches;
  std::optional<ResponderCandidate> responder;
  std::optional<records::NodeId> responder_pressed;
  components::GestureState gesture;
  std::array<NativeBlockSlot, 2> block{};
  std::uint8_t block_set_last = 0;
  std::optional<PointerGestureHold> pointer_gesture;
};

}  // namespace qel_core::state
