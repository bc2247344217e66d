// The source map reader: the text of one plain source map (version 3, with
// `mappings` and `sources`) decoded into its sources and mapping segments.
//
// `parse` is one pass of a streaming JSON reader of our own over the text
// (the ten known keys, each at most once; other keys skipped unread) and one
// pass of the decoder over `mappings`, which is borrowed from the input when
// its JSON string holds no escape. It keeps no state, logs nothing and may
// run on any thread; the result owns all its text.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel_engine::source_map {

// All ones in `source_index` or `name_index`: the segment names none.
inline constexpr uint32_t kNoIndex = 0xFFFFFFFFu;

// One segment of `mappings`; every field counts from 0.
struct MappingSegment {
  uint32_t generated_line = 0;
  uint32_t generated_column = 0;
  uint32_t source_line = 0;
  uint32_t source_column = 0;
  uint32_t source_index = kNoIndex;
  uint32_t name_index = kNoIndex;
  friend bool operator==(const MappingSegment&, const MappingSegment&) = default;
};

struct SourceMap {
  std::vector<std::string> sources;
  std::vector<std::string> names;
  // Empty when the key was absent or null.
  std::vector<std::optional<std::string>> sources_content;
  // Each entry is below the number of sources.
  std::optional<std::vector<uint32_t>> ignore_list;
  std::optional<std::string> file;
  std::optional<std::string> source_root;
  std::optional<std::string> debug_id;
  // In the order of `mappings`: lines never decrease, and within a line the
  // segments stand as the text has them (not sorted).
  std::vector<MappingSegment> segments;
};

enum class ErrorKind : uint8_t {
  // The document: syntax, types, missing or duplicate fields, the version.
  Json,
  // A value ends on a digit that announces a further digit.
  TruncatedValue,
  // A value goes on past its thirteenth digit.
  ValueTooLong,
  // 2, 3 or more than 5 values, or a running column or line below zero.
  BadSegment,
  // A source index of `mappings` or an ignore list entry out of range.
  BadSourceIndex,
  BadNameIndex,
};

struct SourceMapError {
  ErrorKind kind = ErrorKind::Json;
  // Json only: the reader's message with the line and column it stopped at,
  // e.g. "missing field `mappings` at line 1 column 14".
  std::string message;
};

std::expected<SourceMap, SourceMapError> parse(std::string_view text);

}  // namespace qel_engine::source_map
