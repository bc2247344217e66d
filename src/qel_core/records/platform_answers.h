// The values the platform answers two of its commands with, shared by the
// requests that wait for them (executor/task.h) and the tables that match
// the answers to them (state/pending_answers.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qel_core::records {

// A dialog's outcome: the chosen button's index (-1 for none) and the text
// of its input, if it had one. A dialog the application closed itself
// ends with index -1 and no text.
struct DialogOutcome {
  std::int32_t index = -1;
  std::optional<std::string> value;
  friend bool operator==(const DialogOutcome&, const DialogOutcome&) = default;
};

// A clipboard read's answer; the empty answer has nothing and no flags.
struct ClipboardReadAnswer {
  std::vector<std::string> files;
  std::optional<std::string> text;
  std::optional<std::vector<std::uint8_t>> image;
  bool has_text = false;
  bool flag = false;
  friend bool operator==(const ClipboardReadAnswer&, const ClipboardReadAnswer&) = default;
};

}  // namespace qel_core::records
