// Box, flex and grid values: the text grammars of the properties that the
// flexbox and grid layout engine consumes (sizes, insets, margins and
// paddings with environment insets, gaps, the flex shorthand, aspect ratio,
// grid lines, placements, tracks and auto-flow).
//
// Plain lengths arrive as numbers (pixels) and never touch text; text is
// needed only for what a number cannot say: auto, percentages, content
// keywords, env() and the shorthands.
#pragma once

#include <optional>
#include <string_view>

#include "qel_core/style/declared_value.h"

namespace qel_core::style {

// margin and padding texts: env(name[, fallback]) or
// calc(<operand> + <operand>) with at most one inset.
struct EnvExpression {
  enum class Form : uint8_t { NotEnvironment, Refused, Plain, Inset };
  Form form = Form::NotEnvironment;
  uint8_t inset = 0;  // InsetCode 0 to 4, for Inset
  float pixels = 0.0f;
};

EnvExpression read_env_expression(std::string_view text);

struct FlexShorthand {
  float grow = 0.0f;
  float shrink = 1.0f;
  // The basis text, or nothing for the keyword forms whose basis is auto;
  // zero_basis for a basis of 0 pixels.
  std::optional<std::string_view> basis;
  bool zero_basis = false;
};

std::optional<FlexShorthand> read_flex_shorthand(std::string_view text);
std::optional<Dimension> read_flex_basis(std::string_view text);
std::optional<float> read_aspect_ratio(std::string_view text);  // nothing: refused
std::optional<GridLine> read_grid_line(std::string_view text);
std::optional<uint8_t> read_grid_auto_flow(std::string_view text);

DeclaredValue read_dimension(const StyleInput& input);
DeclaredValue read_min_size(const StyleInput& input);
DeclaredValue read_gap(const StyleInput& input);
DeclaredValue read_optional_padding(const StyleInput& input);
DeclaredValue read_grid_placement(const StyleInput& input);
DeclaredValue read_grid_template(const StyleInput& input);
DeclaredValue read_grid_auto_tracks(const StyleInput& input);

}  // namespace qel_core::style
