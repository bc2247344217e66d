// The JSON of an outside check's recording: a file an outside judge wrote
// once (a browser's boxes, say), read whole and parsed.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "qel_util/json.h"

namespace qel_testing {

// None when the file cannot be read or does not parse.
inline std::optional<qel_util::json::JsonValue> read_recorded_json(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = qel_util::json::parse(text.str());
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

}  // namespace qel_testing
