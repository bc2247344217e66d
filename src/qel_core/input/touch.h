// Touch events as the script sees them, and the merging of touch moves:
// the per-turn driver keeps at most one pending move event and merges each
// later move into it, so that a burst of moves reaches the script as one
// onTouch event whose points carry the skipped positions as coalesced
// samples, oldest first.
#pragma once

#include <cstdint>
#include <vector>

namespace qel_core::input {

enum class Phase : std::uint8_t { Start = 0, Move = 1, End = 2, Cancel = 3 };

// A position a point passed between two delivered events.
struct CoalescedSample {
  float page_x = 0, page_y = 0;
  float location_x = 0, location_y = 0;
  double timestamp = 0;
  float pressure = 0, tilt_x = 0, tilt_y = 0;
  friend bool operator==(const CoalescedSample&, const CoalescedSample&) = default;
};

struct TouchPoint {
  std::vector<std::uint32_t> words;
  std::vector<CoalescedSample> coalesced;
  float page_x = 0, page_y = 0;
  float location_x = 0, location_y = 0;
  std::uint32_t identifier = 0;
  std::uint32_t target = 0;
  float pressure = 0, tilt_x = 0, tilt_y = 0;
  std::uint8_t changed = 0;
  std::uint8_t eraser = 0;
  std::uint8_t barrel = 0;
  std::uint8_t pointer_type = 0;
  friend bool operator==(const TouchPoint&, const TouchPoint&) = default;
};

// The fields that follow the timestamp: the phase and the modifier keys
// held when the event was made.
struct TouchDetail {
  Phase phase = Phase::Start;
  bool control = false;
  bool alt = false;
  bool shift = false;
  bool platform = false;  // the system key
  bool alt_graph = false;
  friend bool operator==(const TouchDetail&, const TouchDetail&) = default;
};

struct TouchEvent {
  std::vector<TouchPoint> points;
  // Bit 0: `value` is present.
  std::uint32_t flags = 0;
  std::uint32_t value = 0;
  double timestamp = 0;
  TouchDetail detail;
  friend bool operator==(const TouchEvent&, const TouchEvent&) = default;
};

// Merges the newer move into the pending one: the pending event takes the
// newer points (each remembering where its pending partner was, when that
// partner had changed), timestamp and detail, the OR of both flag words,
// and the newer value when the newer event has one. Pending points without
// a partner in the newer event are dropped.
void coalesce_moves(TouchEvent& pending, TouchEvent newer);

}  // namespace qel_core::input
