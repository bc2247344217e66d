// The value grammars of functional utilities: arbitrary (bracketed) values
// and their "_" decoding, canonical numbers, lengths with a small calc(),
// spacing values, sizes, colours with opacity modifiers, the current
// colour, colour expressions, angles, scales, filter amounts, durations,
// gradient stops, line heights, shadow lists, borders and grid values.
//
// Every resolver is a pure function of the theme and the text and refuses
// silently. Texts are views into the class token; a decoded bracketed value
// that needs rewriting is written into the caller's DecodeBuffer, which
// keeps short values on the stack so that compiling a token allocates only
// its result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qel_core/style/utility/declaration.h"
#include "qel_core/style/utility/theme.h"

namespace qel_core::style::utility {

// Storage for a decoded arbitrary value.
class DecodeBuffer {
 public:
  DecodeBuffer() = default;
  DecodeBuffer(const DecodeBuffer&) = delete;
  DecodeBuffer& operator=(const DecodeBuffer&) = delete;

  void clear() {
    size_ = 0;
    heap_.clear();
  }
  void push(char c);
  void append(std::string_view s) {
    for (char c : s) push(c);
  }
  std::string_view view() const {
    return on_heap_ ? std::string_view(heap_) : std::string_view(inline_, size_);
  }

 private:
  static constexpr size_t kInline = 120;
  char inline_[kInline];
  size_t size_ = 0;
  bool on_heap_ = false;
  std::string heap_;
};

// ---- numbers, lengths, spacing (the shared grammar) ----------------------

bool is_bracketed_value(std::string_view text);
// The inner text of "[...]" with "_" read as a space and "\_" as "_";
// nothing for "[]" or a text that is not bracketed.
std::optional<std::string_view> arbitrary_value(std::string_view text, DecodeBuffer& buffer);
// An arbitrary value without its leading type hint ("integer:3" gives "3"):
// a hint is a non-empty run of lowercase letters and "-" before the first
// ":".
std::string_view without_type_hint(std::string_view value);
// A number written in its shortest form (4, 0.5, 1000; not 04, 4.0, .5,
// +4, 1e3, -0).
std::optional<float> canonical_number(std::string_view text);
// A canonical number with no fractional part.
std::optional<float> integer_value(std::string_view text);
// The text after a type hint of a-z and "-", or the whole text; nothing
// for the hints number and integer.
std::optional<std::string_view> strip_type_hint(std::string_view text);
// An arbitrary length in pixels: px, pt, rem (theme rem size), 0, calc().
std::optional<float> resolve_length(const UtilityTheme& theme, std::string_view text);
// n/m of integers, m > 0.
std::optional<float> resolve_fraction(std::string_view text);

struct SpacingValue {
  enum class Form : uint8_t { None, Pixels, Fraction, Auto };
  Form form = Form::None;
  float value = 0.0f;
  explicit operator bool() const { return form != Form::None; }
};
SpacingValue resolve_spacing(const UtilityTheme& theme, std::string_view text, bool negative,
                             bool allow_auto);

enum class TranslateKind : uint8_t { Length, Fraction, Invalid };
TranslateKind classify_translate(const UtilityTheme& theme, std::string_view text, bool negative);

// The property's value for a resolved spacing value; the null value for a
// form the property does not take.
DeclaredValue spacing_style_value(PropertyId property, SpacingValue value);
std::optional<Declarations> spacing_declaration(const UtilityTheme& theme, std::string_view text,
                                                PropertyId property, bool negative,
                                                bool allow_auto);
std::optional<Declarations> size_declaration(const UtilityTheme& theme, std::string_view text,
                                             PropertyId property, bool horizontal);

// ---- colours -----------------------------------------------------------------

struct ArbitrarySplit {
  std::string_view bracketed;
  std::optional<std::string_view> modifier;
};
std::optional<ArbitrarySplit> split_arbitrary_modifier(std::string_view text);
std::optional<float> resolve_opacity(std::string_view modifier);
std::optional<css::PackedColor> resolve_colour(const UtilityTheme& theme, std::string_view text);
// The alpha factor of `current`, current/40 or [currentColor].
std::optional<float> current_colour_value(std::string_view text);
// A bracketed colour text containing the word currentcolor, decoded.
std::optional<std::string> colour_expression(std::string_view text);
bool is_plain_arbitrary_colour(std::string_view text);
// Alpha replaced by round(clamp(opacity, 0, 1) × 255), or multiplied.
css::PackedColor with_alpha(css::PackedColor color, float opacity);
css::PackedColor scale_alpha(css::PackedColor color, float opacity);

// ---- other value forms ------------------------------------------------------

// Radians per degree, for angles the resolvers give in degrees.
inline constexpr float kRadiansPerDegree = 0.017453292f;

std::optional<float> resolve_angle(std::string_view text);
std::optional<float> resolve_scale(std::string_view text);
std::optional<float> resolve_filter_amount(std::string_view text);
std::optional<float> resolve_duration(std::string_view text);
std::optional<float> resolve_stop_position(std::string_view text);
std::optional<Declarations> line_height_declaration(const UtilityTheme& theme,
                                                    std::string_view text);

struct ShadowList {
  ShadowLayers layers;
  bool opacity_given = false;
  float opacity = 1.0f;
};
std::optional<ShadowList> resolve_shadow(const Scale<ShadowLayers>& table, std::string_view text,
                                         bool inset);
std::optional<Declarations> border_declarations(const UtilityTheme& theme, std::string_view text,
                                                std::span<const PropertyId> widths,
                                                std::span<const PropertyId> colors);
std::optional<GridLine> resolve_grid_line(std::string_view text, bool negative);
std::optional<uint16_t> resolve_span(std::string_view text, bool negative);
std::optional<DeclaredValue> resolve_grid_template(std::string_view text, bool negative);
std::optional<Declarations> grid_auto_declaration(PropertyId property, std::string_view text,
                                                  bool negative);
std::string_view unquote(std::string_view text);

}  // namespace qel_core::style::utility
