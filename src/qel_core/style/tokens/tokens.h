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

namespace qel_core::style::tokens {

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
class TokenResolver {
 public:
  explicit TokenResolver(const Tokens& tokens);

  std::optional<Hsla> lookup_color(std::string_view name, int scheme);
  std::optional<Hsla> resolve_color(std::string_view name, int scheme);

 private:
  using Key = std::pair<std::string, int>;
  const Tokens& tokens_;
  std::array<std::set<std::string, std::less<>>, 2> cyclic_;
  std::map<Key, std::optional<Hsla>> cache_;
  std::set<Key> pending_;
  bool cycle_hit_ = false;
};

// None without a reader or when it fails; the read tokens, laid under the
// caller's when given.
std::optional<Tokens> from_reader(const ThemeReader& reader, std::string_view input,
                                  const std::optional<Tokens>& overlay);

// The overlay's entries win; sources are resolved into colours.
Tokens merge(const Tokens& base, const Tokens& overlay);

std::optional<SchemeColors> lookup(const Tokens& tokens, std::string_view name);

// "#rrggbbaa" of an HSL colour, by the CSS Color 4 conversion.
std::string color_text(const Hsla& color);
// The HSL form of a CSS colour text; none when it does not parse.
std::optional<Hsla> color_from_text(std::string_view text);

// The names of sources whose texts for the scheme reach themselves through
// var(--name) references.
std::set<std::string, std::less<>> cyclic_names(const Tokens& tokens, int scheme);

}  // namespace qel_core::style::tokens
