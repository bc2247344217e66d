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
// An image read answers the image's URL with its width and height, or,
// for an image too large to read, its size in bytes; a files read the
// paths of the files.
struct ClipboardReadAnswer {
  std::vector<std::string> files;
  std::optional<std::string> text;
  std::optional<std::vector<std::uint8_t>> image;
  bool has_text = false;
  bool flag = false;
  std::optional<std::string> image_url;
  std::int32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::uint64_t> too_large;
  friend bool operator==(const ClipboardReadAnswer&, const ClipboardReadAnswer&) = default;
};

}  // namespace qel_core::records
