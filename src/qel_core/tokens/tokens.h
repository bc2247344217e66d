// Design tokens: the named values of a theme (colours with a light and a
// dark variant, numbers, font families), the laying of a caller's token set
// over a theme's, and the resolution of colour texts that refer to other
// tokens through var(--name, fallback).
//
// A token set is built once per theme change on the engine thread and then
// shared read-only; its texts are atomically counted so that copies share
// them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qel_util/error.h"

namespace qel_core::tokens {

// Hue in turns (0 up to 1), saturation, lightness, alpha, each in 0..1.
using Hsla = std::array<float, 4>;
// Index 0 light, 1 dark.
using SchemeColors = std::array<Hsla, 2>;
using SharedText = std::shared_ptr<const std::string>;
using SchemeTexts = std::array<SharedText, 2>;  // null: no text for the scheme

struct Tokens {
  std::map<std::string, SchemeColors, std::less<>> colors;
  std::map<std::string, SchemeTexts, std::less<>> sources;
  std::map<std::string, float, std::less<>> numbers;
  std::map<std::string, SharedText, std::less<>> fonts;
};

// What a theme reader produces: the tokens and a list of texts that token
// building does not read.
struct ReadTheme {
  Tokens tokens;
  std::vector<std::string> texts;
};
using ThemeReader = std::function<qel_util::Result<ReadTheme>(std::string_view input)>;

// The working state of one resolution pass over a token set.
//
// References form a graph over the names with sources, one per scheme; it is
// built once, its cycles found in one pass, and before a lookup from outside
// resolves anything the names it can reach are resolved deepest first, so
// the recursion of a resolution stays shallow however long a chain of
// references is. A resolution nested deeper than kMaxDepth (only loops
// through the other scheme's texts get there) fails like a cycle.
class TokenResolver {
 public:
  static constexpr int kMaxDepth = 64;

  explicit TokenResolver(const Tokens& tokens);

  std::optional<Hsla> lookup_color(std::string_view name, int scheme);
  std::optional<Hsla> resolve_color(std::string_view name, int scheme);

 private:
  enum class State : uint8_t { unknown, pending, done };
  struct Slot {
    State state = State::unknown;
    bool settled = false;  // reached by a deepest-first walk already
    std::optional<Hsla> color;
  };
  uint32_t index_of(std::string_view name) const;  // names_.size() when absent
  bool has_text(uint32_t index, int scheme) const;
  std::optional<Hsla> stored(uint32_t index, int scheme) const;
  std::optional<Hsla> resolve_index(uint32_t index, int scheme);
  void settle_from(uint32_t index, int scheme);

  const Tokens& tokens_;
  std::vector<std::string_view> names_;  // the names with sources, in order
  std::vector<const SchemeTexts*> texts_;
  std::array<std::vector<std::vector<uint32_t>>, 2> deps_;
  std::array<std::vector<bool>, 2> cyclic_;
  std::array<std::vector<Slot>, 2> slots_;
  std::vector<std::pair<uint32_t, uint32_t>> walk_;  // the settling walk's stack, kept for reuse
  int depth_ = 0;
  bool cycle_hit_ = false;
};

// None without a reader or when it fails; the read tokens, laid under the
// caller's when given.
std::optional<Tokens> from_reader(const ThemeReader& reader, std::string_view input,
                                  const std::optional<Tokens>& overlay);

// The overlay's entries win; sources are resolved into colours.
Tokens merge(const Tokens& base, const Tokens& overlay);

std::optional<SchemeColors> lookup(const Tokens& tokens, std::string_view name);

// The packed 0xRRGGBBAA colour of an HSL colour (hue a fraction of a
// turn, any number of turns), by the CSS Color 4 conversion: each channel
// clamped into [0, 1] and rounded to 8 bits.
uint32_t packed_from_hsla(const Hsla& color);
// The HSL form of a packed colour, the hue in [0, 1).
Hsla hsla_from_packed(uint32_t packed);
// "#rrggbbaa" of an HSL colour.
std::string color_text(const Hsla& color);
// The HSL form of a CSS colour text; none when it does not parse.
std::optional<Hsla> color_from_text(std::string_view text);

// The names of sources whose texts for the scheme reach themselves through
// var(--name) references.
std::set<std::string, std::less<>> cyclic_names(const Tokens& tokens, int scheme);

}  // namespace qel_core::tokens
