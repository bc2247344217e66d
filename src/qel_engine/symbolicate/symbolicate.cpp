#include "qel_engine/symbolicate/symbolicate.h"

#include <fmt/format.h>

#include "os/files/beneath.h"
#include "os/files/files.h"
#include "qel_core/text/text_runs.h"
#include "qel_engine/updates/config.h"
#include "qel_util/utf.h"

namespace qel_engine::symbolicate {

namespace {

constexpr std::string_view kCurrentDirPrefix = "./";

// Whether the character that ends at `end` (and starts at or after `from`)
// makes a name that follows it part of a longer word, as in "mybundle.js".
bool embeds_name(std::string_view text, size_t from, size_t end) {
  if (end <= from) return false;
  const char last = text[end - 1];
  if (last == '_' || last == '-' || last == '.') return true;
  if (static_cast<unsigned char>(last) < 0x80) {
    return (last >= '0' && last <= '9') || (last >= 'a' && last <= 'z') || (last >= 'A' && last <= 'Z');
  }
  // The start of the multi-byte character: at most three continuation
  // bytes back.
  size_t start = end - 1;
  while (start > from && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  const std::string_view character = text.substr(start, end - start);
  if (!qel_util::utf::is_valid_utf8(character)) return false;
  const auto [c, length] = qel_core::text::decode_at(character, 0);
  return length == character.size() && qel_core::text::is_alphanumeric(c);
}

// A run of ASCII digits at `i` that fits 32 bits; `i` moves past it.
std::optional<uint32_t> read_number(std::string_view text, size_t& i) {
  const size_t start = i;
  uint64_t value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    if (value > UINT32_MAX) return std::nullopt;
    ++i;
  }
  if (i == start) return std::nullopt;
  return static_cast<uint32_t>(value);
}

// The line and column after a name at `i`: "<digits>:<digits>". On
// success `i` stands after the column's digits.
std::optional<std::pair<uint32_t, uint32_t>> read_position(std::string_view text, size_t& i) {
  size_t at = i;
  const std::optional<uint32_t> line = read_number(text, at);
  if (!line || at + 1 >= text.size() || text[at] != ':') return std::nullopt;
  ++at;
  const std::optional<uint32_t> column = read_number(text, at);
  if (!column) return std::nullopt;
  i = at;
  return std::pair{*line, *column};
}

// One pass over `text` for one entry's name and index.
std::string rewrite(std::string_view text, std::string_view name, const SourceMapIndex& index) {
  std::string out;
  out.reserve(text.size());
  size_t p = 0;
  while (true) {
    const size_t found = text.find(name, p);
    if (found == std::string_view::npos) {
      out.append(text.substr(p));
      return out;
    }
    out.append(text.substr(p, found - p));
    const bool embedded = embeds_name(text, p, found);
    size_t after = found + name.size();
    const size_t numbers = after;
    const std::optional<std::pair<uint32_t, uint32_t>> position =
        embedded ? std::nullopt : read_position(text, after);
    if (!position) {
      out.append(name);
      p = numbers;
      continue;
    }
    if (const std::optional<SourcePosition> source = resolve(index, position->first, position->second)) {
      fmt::format_to(std::back_inserter(out), "{}:{}:{}", source->source, source->line, source->column);
    } else {
      out.append(text.substr(found, after - found));
    }
    p = after;
  }
}

// The map beside the bundle lies in the app folder, which a local user
// writes: it is read as the bundle is, a regular file of at most the
// largest package, never through a link or waiting on a pipe.
std::optional<SourceMapIndex> load_file(const std::filesystem::path& path) {
  const std::expected<std::string, os::files::IoError> text =
      os::files::read_regular_file(path.string(), updates::kLargestPackageDownload);
  if (!text || text->empty() || !qel_util::utf::is_valid_utf8(*text)) return std::nullopt;
  return build_index(*text);
}

// Loads a map not read yet; afterwards the entry is Loaded or Absent.
void load(ScriptMapEntry& entry) {
  MapSource pending = std::exchange(entry.map, Absent{});
  std::optional<SourceMapIndex> index;
  if (auto* text = std::get_if<MapText>(&pending)) {
    index = build_index(text->bytes);
  } else if (auto* path = std::get_if<std::filesystem::path>(&pending)) {
    index = load_file(*path);
  }
  if (index) entry.map = std::move(*index);
}

}  // namespace

ScriptMapEntry entry_for(std::string_view script, MapSource map) {
  return ScriptMapEntry{fmt::format("{}:", script), std::move(map)};
}

std::optional<SourcePosition> resolve(const SourceMapIndex& index, uint32_t line, uint32_t column) {
  const uint32_t gl = line == 0 ? 0 : line - 1;
  const uint32_t gc = column == 0 ? 0 : column - 1;
  if (gl >= index.lines.size()) return std::nullopt;
  const auto [first, end] = index.lines[gl];
  if (first == end) return std::nullopt;
  const source_map::MappingSegment* segs = index.segments.data() + first;
  size_t base = 0;
  size_t size = end - first;
  while (size > 1) {
    const size_t half = size / 2;
    if (segs[base + half].generated_column <= gc) base += half;
    size -= half;
  }
  size_t taken = 0;
  if (segs[base].generated_column == gc) {
    while (base > 0 && segs[base - 1].generated_column == gc) --base;
    taken = base;
  } else {
    const size_t k = segs[base].generated_column < gc ? base + 1 : base;
    if (k == 0) return std::nullopt;
    taken = k - 1;
  }
  const source_map::MappingSegment& seg = segs[taken];
  if (seg.source_index >= index.sources.size()) return std::nullopt;
  return SourcePosition{index.sources[seg.source_index], seg.source_line + 1, seg.source_column + 1};
}

std::optional<SourceMapIndex> build_index(std::string_view map_text) {
  std::expected<source_map::SourceMap, source_map::SourceMapError> map = source_map::parse(map_text);
  if (!map) return std::nullopt;
  SourceMapIndex index;
  index.sources = std::move(map->sources);
  for (std::string& source : index.sources) {
    size_t trim = 0;
    while (source.compare(trim, kCurrentDirPrefix.size(), kCurrentDirPrefix) == 0) trim += kCurrentDirPrefix.size();
    source.erase(0, trim);
  }
  index.segments = std::move(map->segments);
  if (!index.segments.empty()) {
    index.lines.assign(static_cast<size_t>(index.segments.back().generated_line) + 1, {0, 0});
    for (uint32_t i = 0; i < index.segments.size(); ++i) {
      auto& slot = index.lines[index.segments[i].generated_line];
      if (slot.first == slot.second) slot.first = i;
      slot.second = i + 1;
    }
  }
  return index;
}

std::string symbolicate(std::vector<ScriptMapEntry>& entries, std::string_view text) {
  std::string current(text);
  for (ScriptMapEntry& entry : entries) {
    if (current.find(entry.name) == std::string::npos) continue;
    if (std::holds_alternative<MapText>(entry.map) || std::holds_alternative<std::filesystem::path>(entry.map)) {
      load(entry);
    }
    const auto* index = std::get_if<SourceMapIndex>(&entry.map);
    if (index == nullptr) continue;
    current = rewrite(current, entry.name, *index);
  }
  return current;
}

}  // namespace qel_engine::symbolicate
