// The Pagination's element tree, built once from the page model: a row of
// the previous control, the item slots (a page element per slot and an
// ellipsis element per slot but the first), the children and the next
// control. A change of `page` or `totalPages` only changes the slots'
// memos; a change of `visiblePages` builds a new set of slots. Presses
// emit `change` with the chosen page; the application answers by setting
// `page`, after which the focus follows the page it chose when a control
// had it.
#pragma once

#include <optional>
#include <string_view>

#include "qel_core/components/flow/element_builder.h"

namespace qel_base::registry {
class TableComponent;
}

namespace qel_base::pagination {

inline constexpr std::string_view kTypeName = "qel_base::pagination::Pagination";
inline constexpr uint8_t kRoleNavigation = 39;
inline constexpr std::string_view kPreviousGlyph = "\u2039";
inline constexpr std::string_view kNextGlyph = "\u203A";
inline constexpr std::string_view kEllipsisGlyph = "\u2026";
// The render prop and the keys its calls go under: one per control, which
// follows the slot, not the page it shows.
inline constexpr std::string_view kRenderItemProp = "renderItem";
inline constexpr std::string_view kPreviousKey = "previous";
inline constexpr std::string_view kNextKey = "next";
inline constexpr std::string_view kPageKeyPrefix = "page-";
inline constexpr std::string_view kEllipsisKeyPrefix = "ellipsis-";

std::optional<qel_core::components::ElementBuilder> view(registry::TableComponent& component);

}  // namespace qel_base::pagination
