// The JSON reader with a nesting limit of the caller's choice: the same
// strict reader as `json::parse`, which stops at kMaxDepth (64) levels,
// for texts that may nest deeper (the utility theme object reads with 128).
#pragma once

#include <cstddef>
#include <expected>
#include <string_view>

#include "qel_util/json.h"

namespace qel_util::json {

// Reads one JSON text, nesting arrays and objects at most `max_depth`
// levels deep; deeper text fails with "recursion limit exceeded".
std::expected<JsonValue, JsonError> parse(std::string_view text, size_t max_depth);

}  // namespace qel_util::json
