// Theme application: the application's design tokens come from a base set
// (given at start-up and by the component services) and an optional
// override set (brought by the engine). Whenever either changes, the
// effective set is worked out and everything derived from it brought up to
// date: the ambient tokens that components read, the platform's copy, the
// default font family and the text measured with it, the class theme that
// utility classes compile against, the class caches and the classes of the
// elements and element parts that used what changed (a component host's
// outer classes are its element's class string and list, so they are among
// them; component views give their elements declarations, not class texts,
// so no other component record holds classes to compile). A change of theme colours alone (same names, other values)
// compiles again only what used theme colours; any other change compiles
// everything. Equal tokens cost one comparison. Engine thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "qel_core/style/tokens/tokens.h"

namespace qel_core::core {
struct CoreState;
}

namespace qel_core::core::components::inline services {

// The same record the ambient environment holds (ambient::ThemeTokensRef).
using TokensRef = std::shared_ptr<const style::tokens::Tokens>;

// The font role whose family is the default text font.
inline constexpr std::string_view kDefaultFontRole = "font-sans";

// How a new token set differs from the one in force, for the class theme.
inline constexpr std::uint16_t kNoThemeChange = 0;
inline constexpr std::uint16_t kThemeColorsChanged = 0x100;
inline constexpr std::uint16_t kThemeChangedAll = 0xFFFF;

struct ThemeState {
  TokensRef base;
  TokensRef override_tokens;
  // The effective set last applied; none before the first.
  TokensRef tokens;
  // The family of kDefaultFontRole in force; none: the text engine's own.
  std::optional<std::string> default_font_family;
  // Elements and parts compiled again by the theme work (tests, benchmarks).
  std::uint64_t recompiled = 0;
};

// Equal: the same entries in each of the four tables.
bool tokens_equal(const style::tokens::Tokens& a, const style::tokens::Tokens& b);
// What changed for the classes between two token sets: nothing, the colour
// values alone (the same colour names), or everything.
std::uint16_t class_theme_change(const style::tokens::Tokens& old_tokens, const style::tokens::Tokens& new_tokens);

void set_base_tokens(CoreState& core, TokensRef tokens);
// None clears the override.
void set_override_tokens(CoreState& core, TokensRef tokens);
void apply_theme(CoreState& core);

}  // namespace qel_core::core::components::services
