// Text and font values: the readers of the typographic properties, and the
// two process-wide interning tables that keep text styles plain data.
//
// Relative sizes (em, percentages) stay relative, because the font size they
// refer to is known only when text style is resolved down the tree. Font
// family names and feature lists become small integer indices into two
// tables that only grow, so an index that a style holds stays valid for the
// life of the process and text styles compare and hash as integers. Each
// table is guarded by its own lock, taken for the lookup and the append
// together; family names are shared with atomic counts because the UI
// thread reads them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qel_core/style/declared_value.h"

namespace qel_core::style {

std::optional<float> read_em_number(std::string_view text);

// The index of the family name, appended when it is new.
uint32_t intern_family_name(std::string_view name);
// The name at an index (a new reference to the shared text), on any
// thread; empty for an index never handed out.
std::shared_ptr<const std::string> family_name_by_id(uint32_t index);

// A feature: four ASCII tag bytes (first byte in the high bits) and a value.
using FeaturePair = std::pair<uint32_t, uint32_t>;

// Index 0 is the empty set. Refuses a canonical text beyond 1024 bytes.
std::optional<uint32_t> intern_feature_settings(std::vector<FeaturePair> pairs);
std::optional<uint32_t> read_font_feature_settings(std::string_view text);
// The canonical text of a feature-set index ("" for 0 and unknown indices).
std::string feature_settings_text(uint32_t index);
// The pairs of a feature-set index, sorted by tag (empty for 0). An index
// never handed out is a broken invariant.
std::vector<FeaturePair> feature_settings_pairs(uint32_t index);

std::optional<uint8_t> read_font_variant(std::string_view text);
std::optional<std::vector<css::Shadow>> read_text_shadow_layers(std::string_view text);
TextShadowValue pick_text_shadow(const std::vector<css::Shadow>& layers);
std::optional<uint8_t> read_vertical_align(std::string_view text);

DeclaredValue read_font_size(const StyleInput& input);
DeclaredValue read_font_weight(const StyleInput& input);
DeclaredValue read_line_height(const StyleInput& input);

}  // namespace qel_core::style
