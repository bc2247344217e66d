// Checkbox: the check control with three visible states (unchecked,
// checked, indeterminate). It is controlled: a press only proposes a value
// through "change" ({checked}), and what it shows follows the `checked` and
// `indeterminate` props the script sets. In the terminal idiom it draws a
// row of three glyphs ("[", the mark, "]") instead of its indicator box.
//
// Also here, for Switch: the label part (the children, in text mode inside
// a view that takes the rest of the row) and the described-by binding.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string_view>

#include "qel_core/components/flow/element_builder.h"
#include "qel_base/terminal/parts.h"

namespace qel_base::registry {
class TableComponent;
}

namespace qel_base::checkbox {

inline constexpr std::string_view kTypeName = "qel_base::checkbox::Checkbox";

enum class CheckState : uint8_t { Unchecked = 0, Checked = 1, Indeterminate = 2 };
// Indeterminate wins over checked.
CheckState check_state(bool checked, bool indeterminate);
// What a press proposes: true while indeterminate, else the negation.
bool proposed_value(bool checked, bool indeterminate);

struct Glyph {
  std::string_view text;
  terminal::Tone tone;
};
// Part `index` (0 to 2) of the text-mode row in that state.
Glyph glyph(CheckState state, uint8_t index);

// The text-mode row: the three glyph parts of the state `read` gives
// (tracked reads make text and colour follow) and a one-space text.
using StateRead = std::function<std::expected<CheckState, qel_core::reactive::Failure>()>;
qel_core::components::ElementBuilder box_row(StateRead read);
// The same row over any glyph table: `part(i)` gives glyph part i (0 to 2).
using GlyphRead = std::function<std::expected<Glyph, qel_core::reactive::Failure>(uint8_t index)>;
qel_core::components::ElementBuilder glyph_row(GlyphRead part);

std::optional<qel_core::components::ElementBuilder> view(registry::TableComponent& component);

// The children placed last in a control's root: in text mode inside a view
// that grows into the rest of the row.
qel_core::components::ElementBuilder label_part(registry::TableComponent& component, bool text_mode);
// The root's described-by entry follows the `accessibilityDescribedBy`
// prop (a node id; none removes the reference).
qel_core::components::ElementBuilder bind_described_by(qel_core::components::ElementBuilder root,
                                                       registry::TableComponent& component);
// The same from a node-reference prop's handle (a group's, for its items).
qel_core::components::ElementBuilder bind_described_by(qel_core::components::ElementBuilder root,
                                                       qel_core::reactive::ReactiveHandle described);

}  // namespace qel_base::checkbox
