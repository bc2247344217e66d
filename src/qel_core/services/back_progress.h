// The payload of a back-gesture progress event that a native component
// reports: a system back swipe whose progress the script can follow.
#pragma once

#include <cstdint>
#include <optional>

#include "qel_util/json.h"

namespace qel_core::core::components::inline services {

enum class BackPhase : uint8_t { Start = 0, Move = 1, End = 2, Cancel = 3 };
enum class BackEdge : uint8_t { Left = 0, Right = 1 };

struct BackProgress {
  float progress = 0;
  std::optional<BackEdge> edge;
  BackPhase phase = BackPhase::Start;
  friend bool operator==(const BackProgress&, const BackProgress&) = default;
};

// None unless the payload is an object with a known "phase"; "progress"
// defaults to 0, an unknown "edge" is none, values of other types are
// ignored.
std::optional<BackProgress> parse_back_progress(const qel_util::json::JsonValue& payload);

}  // namespace qel_core::core::components::services
