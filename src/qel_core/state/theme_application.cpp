/*
 * Merges the base and override tokens into one effective set and, when its contents differ from
 * the last applied set, passes it on step by step. Both setters store their set and run
 * apply_theme, where tokens_equal decides whether there is work at all and class_theme_change how
 * much of the classes to compile. The ambient tokens and the platform command come first, then the
 * default family, then the classes, and last the root's restyle and the text measuring.
 */
#include "qel_core/state/theme_application.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "qel_core/state/core_state.h"
#include "qel_core/state/text_invalidation.h"
#include "qel_core/style/text_values.h"
#include "qel_core/style/utility/theme.h"

namespace qel_core::core::components::inline services {

namespace {

namespace tk = style::tokens;

// Null equals only null: a missing text and an empty one differ. A shared pointer seen on both
// sides saves the string comparison.
bool texts_equal(const tk::SharedText& a, const tk::SharedText& b) {
  if (!a || !b) return !a && !b;
  return a == b || *a == *b;
}

// Colours compare by their bit patterns, so a NaN channel equals itself.
bool colors_equal(const tk::SchemeColors& a, const tk::SchemeColors& b) {
  for (std::size_t scheme = 0; scheme < 2; ++scheme) {
    for (std::size_t i = 0; i < 4; ++i) {
      // Bits also tell 0.0 from -0.0, so that difference counts as a change.
      if (std::bit_cast<std::uint32_t>(a[scheme][i]) != std::bit_cast<std::uint32_t>(b[scheme][i])) return false;
    }
  }
  return true;
}

// Names are unique in a map, so equal sizes plus every name of b found in a mean the same set of
// names. Without the size test, {primary, muted} would equal {primary}.
template <class Map, class Eq>
bool tables_equal(const Map& a, const Map& b, Eq eq) {
  if (a.size() != b.size()) return false;
  for (const auto& [name, value] : b) {
    auto it = a.find(name);
    if (it == a.end() || !eq(it->second, value)) return false;
  }
  return true;
}

bool numbers_equal(const std::map<std::string, float, std::less<>>& a,
                   const std::map<std::string, float, std::less<>>& b) {
  return tables_equal(a, b, [](float x, float y) { return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y); });
}

bool fonts_equal(const tk::Tokens& a, const tk::Tokens& b) { return tables_equal(a.fonts, b.fonts, texts_equal); }

const tk::Tokens& empty_tokens() {
  static const tk::Tokens kEmpty;
  return kEmpty;
}

// A missing role and a null text both give none; an empty text is still a family and gives an
// empty string.
std::optional<std::string> default_family(const tk::Tokens& tokens) {
  auto it = tokens.fonts.find(kDefaultFontRole);
  if (it == tokens.fonts.end() || !it->second) return std::nullopt;
  return *it->second;
}

}  // namespace

bool tokens_equal(const tk::Tokens& a, const tk::Tokens& b) {
  return tables_equal(a.colors, b.colors, colors_equal) &&
         tables_equal(a.sources, b.sources,
                      [](const tk::SchemeTexts& x, const tk::SchemeTexts& y) {
                        return texts_equal(x[0], y[0]) && texts_equal(x[1], y[1]);
                      }) &&
         numbers_equal(a.numbers, b.numbers) && fonts_equal(a, b);
}

// Takes the widest change first. From {primary: red}, {primary: blue} gives kThemeColorsChanged,
// while {brand: red} gives kThemeChangedAll although both sets have one colour.
std::uint16_t class_theme_change(const tk::Tokens& old_tokens, const tk::Tokens& new_tokens) {
  // The classes read the colours, the numbers and the fonts (not the
  // sources the colours were read from).
  if (!numbers_equal(old_tokens.numbers, new_tokens.numbers) || !fonts_equal(old_tokens, new_tokens)) {
    return kThemeChangedAll;
  }
  const bool same_names = old_tokens.colors.size() == new_tokens.colors.size() &&
                          std::all_of(old_tokens.colors.begin(), old_tokens.colors.end(),
                                      [&](const auto& e) { return new_tokens.colors.contains(e.first); });
  if (!same_names) return kThemeChangedAll;
  return tables_equal(old_tokens.colors, new_tokens.colors, colors_equal) ? kNoThemeChange : kThemeColorsChanged;
}

void set_base_tokens(CoreState& core, TokensRef tokens) {
  core.theme.base = std::move(tokens);
  apply_theme(core);
}

void set_override_tokens(CoreState& core, TokensRef tokens) {
  core.theme.override_tokens = std::move(tokens);
  apply_theme(core);
}

void apply_theme(CoreState& core) {
  ThemeState& theme = core.theme;
  const tk::Tokens& base = theme.base ? *theme.base : empty_tokens();
  // Without an override the base record itself is shared, not copied; a merge makes a new record
  // on each call.
  TokensRef effective = theme.override_tokens ? std::make_shared<const tk::Tokens>(tk::merge(base, *theme.override_tokens))
                        : theme.base         ? theme.base
                                             : std::make_shared<const tk::Tokens>();
  const tk::Tokens& before = theme.tokens ? *theme.tokens : empty_tokens();
  if (tokens_equal(before, *effective)) {
    theme.tokens = std::move(effective);
    return;
  }
  // May release the record that `before` refers to, so `before` must not be read from here on.
  // `effective` is copied, since the steps below still use it.
  theme.tokens = effective;
  // The components' copy: the ambient tokens (the writer installs the
  // core's runtime for the call).
  if (core.reactive_runtime) (void)element::ambient::set_tokens(*core.reactive_runtime, effective);

  // The platform's copy.
  op_record::ViewCommand command;
  command.kind = op_record::ViewCommandKind::Tokens;
  command.node = node_id::kRootNode;
  command.data = op_record::TokensCommand{effective};
  (void)core.dispatcher.apply_op({std::move(command)});

  style::classes::Resolver classes = core.tree().classes();
  style::classes::ClassContext& cx = core.tree().class_context();
  // The default text font: the root restyles and every text is measured
  // again in the new family.
  std::optional<std::string> family = default_family(*effective);
  // Compared as text, so a new record naming the same family measures nothing again.
  const bool family_changed = family != theme.default_font_family;
  if (family_changed) {
    theme.default_font_family = family;
    cx.default_font_family = family ? std::optional<std::uint32_t>(style::intern_family_name(*family)) : std::nullopt;
  }

  // The class theme: what the classes read of the tokens.
  const tk::Tokens& compiled_against = style::utility::theme_tokens(cx.compiler.theme());
  // Measured against the tokens the compiler holds, not the last applied set. A change in the
  // sources alone gives kNoThemeChange here, though the ambient tokens and the platform have
  // received it.
  const std::uint16_t change = class_theme_change(compiled_against, *effective);
  if (change != kNoThemeChange) {
    theme.recompiled += classes.apply_theme_tokens(style::utility::token_table(*effective), change);
  }
  // Runs after the class context has the new family and the classes the new tokens, so the restyle
  // and the measuring work from both. Without a root there is no restyle, but the texts are still
  // queued.
  if (family_changed) {
    if (core.root_key != kNoNode) classes.restyle_node(core.root_key);
    remeasure_text_nodes(core);
  }
}

}  // namespace qel_core::core::components::services
