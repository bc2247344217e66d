// WarningSink: where the prop protocol's decoders report what they ignored.
//
// A context's sink logs each distinct text once, at warning level under
// "qel_js::protocol", and remembers at most 1,024 texts; after that new texts
// are dropped unlogged. A decoder that reports later makes a collecting sink,
// which keeps every text (duplicates included) and logs nothing.
#pragma once

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace qel_js::protocol {

inline constexpr size_t kMaxRememberedWarnings = 1024;

struct WarningSink {
  std::optional<std::vector<std::string>> collected;
  std::unordered_set<std::string> seen;

  static WarningSink collecting() { return WarningSink{std::vector<std::string>{}, {}}; }
};

// Reports one warning text; true when it was logged.
bool warn_once(WarningSink& sink, std::string text);

}  // namespace qel_js::protocol
