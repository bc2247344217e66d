// The UI thread's one single-view text selection: which view owns it.
//
// A selection inside one text view and a container's selection gesture
// exclude each other; the owner slot says which text view holds the
// current single-view selection, if any.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::selectable_view {

// How far a selection drag must go before it selects (DIPs): past 3, past
// 10 when the press began on pressable text.
inline constexpr float kSelectDragDistance = 3.0f;
inline constexpr float kPressableSelectDragDistance = 10.0f;

// The view that owns the thread's single-view selection, or null.
const view::ViewRef& selection_owner();
void set_selection_owner(view::ViewRef owner);
// Empties the slot when `owner` holds it.
void drop_selection_view(const view::View& owner);

// Stores a selectable view's selection: a range (start, end) selects when
// start < end; none or an empty range clears it. Nothing happens when the
// view keeps no selection record or the selection stays as it was.
// Otherwise the view is marked dirty, and a view that now selects ends the
// thread's container gesture and becomes the owner: the view that owned a
// selection before loses it (marked dirty when it showed one). A view
// whose selection is cleared leaves the slot.
void set_selection(view::View& view, std::optional<std::pair<std::uint32_t, std::uint32_t>> range);

// Clears the owner's selection, if the slot holds one: what a press in a
// selectable container does first.
void clear_text_selection();

}  // namespace qel_platform_windows::selectable_view
