// Themes: the built-in default theme, the reader of theme documents and the
// token table that components read.
//
// A theme document is JSON: a `cssVars` object with the sections `theme`,
// `light` and `dark`, each mapping token names (without the leading "--")
// to CSS value texts. `parse` writes what the document defines into a
// `Tokens` record, resolving each name as a colour in both appearances (a
// colour written with var() keeps its source texts), else as a number,
// else as a font family for names beginning "font-". Names the document
// does not mention are left as they were, so an application theme parsed
// over a copy of the default theme changes only what it names. A bad token
// never stops the parse: it becomes a warning and is left alone; only a
// text that is not JSON fails.
//
// The default theme is one process-wide record, parsed from the built-in
// document on first use under a once-guard. `build_tokens` makes the
// table of the 31 colours, the radius and the two fonts that components
// read, falling back to the default theme for what a theme lacks.
#pragma once

#include <array>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_core/messages/prop_values.h"
#include "qel_core/tokens/tokens.h"

namespace qel_base::theme {

using qel_core::tokens::Tokens;
using AdaptiveColor = qel_core::tokens::SchemeColors;

// The error of a theme text that is not JSON.
struct ThemeError {
  std::string message;
  // `ThemeError("...")`.
  std::string debug() const;
};

inline constexpr std::string_view kShapeWarning = "not valid `{ \"cssVars\": { ... } }`";
inline constexpr std::string_view kDefaultThemeParses = "the default theme parses";

// Reads the document into `tokens`; `base` answers for names the document
// does not define. Answers the warnings, in the byte order of the token
// names they concern.
std::expected<std::vector<std::string>, ThemeError> parse(Tokens& tokens, const Tokens& base, std::string_view text);

// The built-in document and the record parsed from it (the same record for
// every call).
std::string_view default_document();
std::shared_ptr<const Tokens> default_theme();

// The 31 colour tokens a token table holds, in field order.
inline constexpr std::array<std::string_view, 31> kColorTokens = {
    "background",         "foreground",
    "card",               "card-foreground",
    "popover",            "popover-foreground",
    "primary",            "primary-foreground",
    "secondary",          "secondary-foreground",
    "muted",              "muted-foreground",
    "accent",             "accent-foreground",
    "destructive",        "border",
    "input",              "ring",
    "chart-1",            "chart-2",
    "chart-3",            "chart-4",
    "chart-5",            "sidebar",
    "sidebar-foreground", "sidebar-primary",
    "sidebar-primary-foreground", "sidebar-accent",
    "sidebar-accent-foreground",  "sidebar-border",
    "sidebar-ring",
};

// The token table: the colours by their index in kColorTokens (`color`
// reads one by name), the radius in px, the two font families and the
// record the table was built from.
struct ThemeTokens {
  std::array<AdaptiveColor, kColorTokens.size()> colors{};
  float radius = 0.0f;
  qel_core::messages::PropText font_sans;
  qel_core::messages::PropText font_mono;
  std::shared_ptr<const Tokens> tokens;

  // None for a name that is not one of the 31.
  std::optional<AdaptiveColor> color(std::string_view name) const;
};

// Each colour from the theme, else from the default theme, else all zero;
// the radius likewise (else 0); the fonts from the theme only.
ThemeTokens build_tokens(std::shared_ptr<const Tokens> tokens);

struct ProvidedTheme {
  Tokens tokens;
  std::vector<std::string> warnings;
};
// The theme provider hook: without text, a copy of the default theme; with
// text, the document parsed over a copy of the default theme.
std::expected<ProvidedTheme, ThemeError> provide_theme(std::optional<std::string_view> text);

}  // namespace qel_base::theme
