// Whether a pointer responder claims a pointer move, by its direction
// setting: a lock to one axis, a preference between the axes with an
// escape, or a configuration of offsets at which the responder activates
// or gives up. The input code asks it for each move of a pointer that a
// responder watches.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace qel_core::gesture {

// A responder's direction setting.
struct DirectionRecord {
  // A lock to one axis: `horizontal` tells which.
  static constexpr std::int32_t kAxisLock = -1;
  // A preferred axis (`horizontal`) with an escape: `second` claims every
  // move of a horizontal preference, and a vertical one claims only with it.
  static constexpr std::int32_t kPreferredAxis = 2;
  std::int32_t kind = kAxisLock;
  std::uint8_t horizontal = 0;
  std::uint8_t second = 0;
  // Any other kind: per axis (x, y), the distance at which the move
  // activates the responder, and the distance past which it fails.
  std::array<std::optional<float>, 2> active_offset{};
  std::array<std::optional<float>, 2> fail_offset{};
};

// A move of (dx, dy) from where the pointer went down. A horizontal lock
// claims moves that are more horizontal than vertical; a vertical lock the
// others, ties included.
bool claims_move(const DirectionRecord& record, float dx, float dy);

// The configured test: false when an axis with a fail offset was moved
// past it; otherwise true when an axis with an active offset was moved at
// least that far.
bool configured_test(const DirectionRecord& record, float dx, float dy);

}  // namespace qel_core::gesture
