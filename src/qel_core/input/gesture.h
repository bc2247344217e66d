// How a gesture candidate decides on a pointer's move: whether a pan
// configured on a view activates, fails or waits (`decide`, and
// `decide_swept` along a segment of moves), and whether a candidate claims
// a move (`candidate_claims`): a scroll view locked to one axis, an axis
// pan with its two axis flags, or an offset pan through `decide`. The
// pointer code asks them for each move of a pointer that is still
// undecided.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace qel_core::input {

// A candidate's configuration.
struct DirectionRecord {
  // A scroll view that a pen or a finger drags: `horizontal` is its axis.
  static constexpr std::int32_t kAxisLock = -1;
  // A view without a pan configuration.
  static constexpr std::int32_t kNone = -2;
  // An axis pan: `horizontal` and `second` (vertical) say which axes it
  // takes.
  static constexpr std::int32_t kPreferredAxis = 2;
  std::int32_t kind = kAxisLock;
  std::uint8_t horizontal = 0;
  std::uint8_t second = 0;
  // An offset pan (any other kind): per axis (x, y), the distance past
  // which the move activates the pan, and the distance past which it fails.
  std::array<std::optional<float>, 2> active_offset{};
  std::array<std::optional<float>, 2> fail_offset{};
  // The two direction bytes: the second, when 0 to 3, means right, left,
  // down, up; else the first, when 0 to 3, means left, right, up, down;
  // other values mean no direction.
  std::array<std::uint8_t, 2> direction{255, 255};
  friend bool operator==(const DirectionRecord&, const DirectionRecord&) = default;
};

// What a pan decides on a translation.
enum class Decision : std::uint8_t { Fail = 0, Activate = 1, Undecided = 2 };

// The decision of an offset pan on the translation (dx, dy) from the press.
Decision decide(const DirectionRecord& record, float dx, float dy);

// The decision along the segment from translation (ux, uy) to (wx, wy), in
// steps of at most one DIP: the first step that decides, else undecided.
Decision decide_swept(const DirectionRecord& record, float ux, float uy, float wx, float wy);

// Whether the candidate takes a move of (dx, dy) from where the pointer went
// down. A horizontal lock claims moves that are more horizontal than
// vertical; a vertical lock the others, ties included.
bool candidate_claims(const DirectionRecord& record, float dx, float dy);

}  // namespace qel_core::input
