/*
 * Turns a JSON payload into a back-gesture progress value by looking its strings up in name tables
 * that mirror the enums.
 */
#include "qel_core/services/back_progress.h"

namespace qel_core::core::components::inline services {

namespace {

// The order must follow BackPhase, because the index is cast to the enum: "end" at index 2 becomes
// BackPhase::End.
constexpr std::string_view kPhaseNames[] = {"start", "move", "end", "cancel"};
constexpr std::string_view kEdgeNames[] = {"left", "right"};

template <class E, size_t N>
std::optional<E> find_name(const std::string_view (&names)[N], const std::string& text) {
  for (size_t i = 0; i < N; ++i) {
    // The match is exact and case-sensitive, so "Start" finds nothing.
    if (names[i] == text) return E(i);
  }
  return std::nullopt;
}

}  // namespace

std::optional<BackProgress> parse_back_progress(const qel_util::json::JsonValue& payload) {
  const qel_util::json::JsonObject* object = payload.as_object();
  if (object == nullptr) return std::nullopt;
  // Kept apart from `out`, whose phase defaults to Start and so could not show that the key was
  // missing.
  std::optional<BackPhase> phase;
  BackProgress out;
  for (const auto& [key, value] : *object) {
    if (key == "phase") {
      if (const std::string* text = value.as_string()) phase = find_name<BackPhase>(kPhaseNames, *text);
    } else if (key == "progress") {
      if (std::optional<double> number = value.as_f64()) out.progress = float(*number);
    } else if (key == "edge") {
      if (const std::string* text = value.as_string()) out.edge = find_name<BackEdge>(kEdgeNames, *text);
    }
  }
  if (!phase) return std::nullopt;
  out.phase = *phase;
  return out;
}

}  // namespace qel_core::core::components::services
