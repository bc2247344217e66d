// UtilityTheme: the named scales (breakpoints, container sizes, colours,
// font sizes, radii, shadows and the rest) and the single values (root font
// size, spacing unit) that the utility-class compiler reads, with their
// defaults; the readers that lay an application's theme sections over the
// defaults; and the theme classes, class names that refer to the
// application's design tokens and are rewritten into utility text.
//
// A theme is built once per class-compiling context and read-only while
// classes compile. Every scale is a hash map from an owned key to its value
// with lookups by borrowed text, so that reading a scale never allocates.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qel_core/css/effect_values.h"
#include "qel_core/tokens/tokens.h"
#include "qel_util/json.h"

namespace qel_core::style::utility {

// Hash and equality that take any text, so that string_view lookups find
// std::string keys without building one.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
struct TextEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};
template <class V>
using Scale = std::unordered_map<std::string, V, TextHash, TextEqual>;

// The value of key in scale, or null.
template <class V>
const V* find_key(const Scale<V>& scale, std::string_view key) {
  auto it = scale.find(key);
  return it == scale.end() ? nullptr : &it->second;
}

struct Breakpoint {
  std::string name;
  float width = 0.0f;      // pixels
  bool rem_based = false;  // the width is expressed in rem by width variants
  friend bool operator==(const Breakpoint&, const Breakpoint&) = default;
};

struct FontSizeEntry {
  float size = 0.0f;                 // pixels
  std::optional<float> line_height;  // a multiple of the size
  friend bool operator==(const FontSizeEntry&, const FontSizeEntry&) = default;
};

struct CubicCurve {
  float x1 = 0, y1 = 0, x2 = 1, y2 = 1;
  friend bool operator==(const CubicCurve&, const CubicCurve&) = default;
};

// A theme shadow layer: the has-colour flag is always set, since theme
// shadows never follow the text colour.
using ShadowLayers = std::vector<css::Shadow>;

// The application's design tokens: colours with a light and a dark variant,
// numbers and font families.
using ThemeTokens = tokens::Tokens;
using ThemeTokensRef = std::shared_ptr<const ThemeTokens>;

struct UtilityTheme {
  std::vector<Breakpoint> breakpoints;  // ascending by width
  Scale<uint32_t> colors;               // packed 0xRRGGBBAA
  Scale<float> container;
  Scale<FontSizeEntry> font_size;
  Scale<uint16_t> font_weight;
  Scale<std::optional<std::string>> font_family;  // none: the default text font
  Scale<float> tracking;                          // em
  Scale<float> leading;                           // multipliers
  Scale<float> radius;
  Scale<ShadowLayers> shadow;
  Scale<ShadowLayers> inset_shadow;
  Scale<ShadowLayers> drop_shadow;
  Scale<ShadowLayers> text_shadow;
  Scale<float> blur;
  Scale<float> perspective;
  Scale<float> aspect;
  Scale<CubicCurve> ease;
  ThemeTokensRef tokens;  // none: the built-in empty token set
  float spacing = 4.0f;   // pixels per spacing step
  float rem = 16.0f;      // pixels per rem
  // Given to a transition that a class starts without naming a duration
  // or a curve; the compiler itself does not read them.
  float transition_duration = 150.0f;
  CubicCurve transition_ease{0.4f, 0.0f, 0.2f, 1.0f};
};

// A new theme with every default scale and value; no token set.
UtilityTheme default_utility_theme();

// The default box-shadow text of a shadow step ("md"); empty for a step
// the default scale lacks.
std::string_view default_shadow_text(std::string_view step);

// The token set in use: the theme's own, else the process-wide empty set
// (made once, on first use).
const ThemeTokens& theme_tokens(const UtilityTheme& theme);
const ThemeTokensRef& empty_tokens();

// A token set for the theme: the colours, numbers and fonts of the
// application's tokens (fonts shared), without their source texts.
ThemeTokensRef token_table(const tokens::Tokens& tokens);

// The layers of a box-shadow text, or nothing when it is not a box-shadow.
std::optional<ShadowLayers> parse_shadow_list(std::string_view text);

// ---- theme sections from configuration -----------------------------------

// The section keys of the application's theme object and the texts of
// their refusals; the placeholder of each "must be" text is the entry's
// description.
inline constexpr std::string_view kMustBeObject = "`{}` must be an object";
inline constexpr std::string_view kMustBeNumber = "{} must be a number";
inline constexpr std::string_view kMustBeColor = "{} must be a CSS color";
inline constexpr std::string_view kFontFamilyMustBeString = "font family `{}` must be a string";
inline constexpr std::string_view kMustBeShadow = "{} `{}` must be a CSS box-shadow";
inline constexpr std::string_view kEaseMustBeCurve = "ease `{}` must be [x1, y1, x2, y2]";

// One entry reader: the theme under construction, the section key, the
// member key and value; nothing when the entry was stored, else the message.
using EntryReader = std::optional<std::string> (*)(UtilityTheme& theme, std::string_view section,
                                                   std::string_view key,
                                                   const qel_util::json::JsonValue& value);

std::optional<std::string> read_color_entry(UtilityTheme&, std::string_view, std::string_view,
                                            const qel_util::json::JsonValue&);
std::optional<std::string> read_breakpoint_entry(UtilityTheme&, std::string_view, std::string_view,
                                                 const qel_util::json::JsonValue&);
std::optional<std::string> read_container_entry(UtilityTheme&, std::string_view, std::string_view,
                                                const qel_util::json::JsonValue&);
std::optional<std::string> read_font_size_entry(UtilityTheme&, std::string_view, std::string_view,
                                                const qel_util::json::JsonValue&);
std::optional<std::string> read_font_weight_entry(UtilityTheme&, std::string_view, std::string_view,
                                                  const qel_util::json::JsonValue&);
std::optional<std::string> read_font_family_entry(UtilityTheme&, std::string_view, std::string_view,
                                                  const qel_util::json::JsonValue&);
std::optional<std::string> read_shadow_entry(UtilityTheme&, std::string_view, std::string_view,
                                             const qel_util::json::JsonValue&);
std::optional<std::string> read_ease_entry(UtilityTheme&, std::string_view, std::string_view,
                                           const qel_util::json::JsonValue&);
std::optional<std::string> read_number_entry(UtilityTheme&, std::string_view, std::string_view,
                                             const qel_util::json::JsonValue&);

// The reader of a section key, or null for a key that names no scale.
EntryReader entry_reader(std::string_view section);

// Calls the reader once per member of the section object, in key order,
// appending each message; a section that is not an object gives one
// message. A breakpoints section is sorted afterwards.
void apply_theme_section(UtilityTheme& theme, const qel_util::json::JsonValue& section,
                         std::string_view name, std::vector<std::string>& messages);

// Stable, ascending by width in the IEEE total order.
void sort_breakpoints(std::vector<Breakpoint>& breakpoints);

// ---- theme classes ---------------------------------------------------------

// The utility text that a class name stands for through the design tokens,
// for mode 0 (light) or 1 (dark), or nothing.
std::optional<std::string> lookup_theme_class(const ThemeTokens& tokens, std::string_view name,
                                              int mode);

// Appends "#rrggbbaa" of a colour token's light (mode 0) or dark colour.
void hsl_to_rgb(int mode, const tokens::SchemeColors& token, std::string& out);

// The shortest decimal that reads back as the same float, without an
// exponent, appended to out.
void append_shortest_decimal(float value, std::string& out);

}  // namespace qel_core::style::utility
