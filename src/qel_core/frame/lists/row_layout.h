// List row layout: the rows of a virtualised list are roots of their own,
// laid out against the width the list gives its columns (whole cells in
// terminal mode, less a scroll bar cell when the list scrolls), their extent
// along the list's axis left to their content. A row is laid out again only
// when the list's cross size changed, its cache was cleared or it moved in
// from another list; `row_laid_out` marks the rows laid out in this frame
// for the list window pass.
#pragma once

#include <string_view>

#include "qel_core/state/core_state_fwd.h"

namespace qel_core::frame::lists {

inline constexpr std::string_view kLogTarget = "qel_core::frame::lists";
inline constexpr const char* kListMissing = "list";

void layout_list_rows(state::CoreState& core);

}  // namespace qel_core::frame::lists
