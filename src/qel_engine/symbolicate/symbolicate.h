// Symbolication of script error texts: every position "name:line:column"
// of a script with a registered source map is rewritten into the source
// file, line and column the map gives; every other byte stays.
//
// The text is searched for the registered names (no stack frame parsing),
// so positions in messages, stacks and labels are all found. A map is read
// and decoded only when a text first names its script, and only once; a map
// that cannot be read or decoded leaves that script's positions unchanged
// for good and logs nothing. Engine thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "qel_engine/source_map/source_map.h"

namespace qel_engine::symbolicate {

// A map's JSON text, shared read-only with whoever delivered it (a chunk,
// a hot update, the package's file table): `owner` keeps `bytes` alive.
struct MapText {
  std::shared_ptr<const void> owner;
  std::string_view bytes;

  template <typename Bytes>
  static MapText shared(std::shared_ptr<const Bytes> text) {
    const std::string_view view(reinterpret_cast<const char*>(text->data()), text->size());
    return MapText{std::move(text), view};
  }
};

// A decoded map, ready for lookups.
struct SourceMapIndex {
  // The map's sources, each without its leading "./" runs.
  std::vector<std::string> sources;
  // As decoded: grouped by generated line, ascending.
  std::vector<source_map::MappingSegment> segments;
  // One slot per generated line up to the last segment's: the range
  // [first, second) of that line's segments.
  std::vector<std::pair<uint32_t, uint32_t>> lines;
};

// A map not read yet, or known to be unusable (also while it loads, so a
// failed load is never tried again).
struct Absent {};

using MapSource = std::variant<MapText, std::filesystem::path, SourceMapIndex, Absent>;

struct ScriptMapEntry {
  // The script name as positions print it, followed by ":".
  std::string name;
  MapSource map;
};

// The entry of a script named `script` (without the colon).
ScriptMapEntry entry_for(std::string_view script, MapSource map);

// `text` with every position the entries resolve rewritten; entries are
// tried in order, each over the result of those before it.
std::string symbolicate(std::vector<ScriptMapEntry>& entries, std::string_view text);

// The lookup index of a map's JSON text; none when the map is refused.
std::optional<SourceMapIndex> build_index(std::string_view map_text);

// The resolved position: source, 1-based line and column.
struct SourcePosition {
  std::string_view source;
  uint32_t line = 0;
  uint32_t column = 0;
};
// The source position of a 1-based generated position (0 counts as 1).
std::optional<SourcePosition> resolve(const SourceMapIndex& index, uint32_t line, uint32_t column);

}  // namespace qel_engine::symbolicate
