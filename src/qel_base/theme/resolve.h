// Theme value resolution: whether a token's CSS value text is a colour (for
// one appearance) or a number, and why a text that resolved to nothing is
// none of them.
//
// Texts are what a theme document writes: colours in any notation that
// `css::parse_color` reads, numbers in px and rem, arithmetic in calc(), and
// references to other tokens as var(--name) and var(--name, fallback). A
// reference is looked up in the document's merged map first, then in the
// base tokens. Colour references are written into the text as "#rrggbbaa"
// before the colour parser reads it; number references and calc() are
// evaluated here, on f32, every number in px (a rem is 16 px).
//
// Cycles and malformed references are errors, returned behind the asked
// token's name ("`a`: `b`: unclosed var()"); everything else that does not
// resolve (names defined nowhere, nesting past 63, other units, division by
// zero, overflow) simply gives no value. Each top-level question has its
// own memo of the referenced tokens' results, dropped with the answer.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "qel_core/tokens/tokens.h"

namespace qel_base::theme {

using qel_core::tokens::Hsla;
using qel_core::tokens::Tokens;

// Token name -> value text, for one appearance.
using MergedMap = std::map<std::string, std::string, std::less<>>;

enum class Appearance : uint8_t { Light = 0, Dark = 1 };

// An error text, no value (monostate), or the value.
template <class T>
using Resolved = std::variant<std::monostate, std::string, T>;

inline constexpr std::string_view kNoColor = "is no color";
inline constexpr std::string_view kNoNumber = "is no number";
inline constexpr std::string_view kNoColorOrNumber = "is no color or number";

Resolved<Hsla> resolve_color(std::string_view name, const MergedMap& merged, const Tokens& base,
                             Appearance appearance);
// A negative zero is answered as zero.
Resolved<float> resolve_number(std::string_view name, const MergedMap& merged, const Tokens& base);

// The failure kind of a value text that resolved to nothing: one of the
// three texts above, or none when the text does not look like a colour or
// number function.
std::optional<std::string_view> failure_kind(std::string_view text);

// Where the first var( reference begins: at the start of the text or after
// a character that cannot be part of a name (so somevar( is no reference).
std::optional<size_t> find_var(std::string_view text);

struct VarReference {
  // Without the leading "--".
  std::string name;
  std::optional<std::string> fallback;
  // Bytes of the text used, up to and including the closing parenthesis.
  size_t length = 0;
};
// Reads a reference from the text after "var(". `token` names the token
// whose text it is, for the error texts.
std::variant<std::string, VarReference> parse_var(std::string_view token, std::string_view after_open);

}  // namespace qel_base::theme
