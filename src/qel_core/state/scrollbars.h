// Built-in scroll bars: scroll views and lists show a bar element that the
// core makes itself from a component (the component library's default bar,
// a component type, or a maker the application gives) and keeps as the
// view's last child, out of the view's own layout. The frame update's second
// phase brings the bars of the views queued in `bar_requests` in step with
// their `scrollbar` choice: it compares the bar the view should have with
// the one it has, removes a bar that no longer fits, and makes, mounts and
// inserts a new one. The bar layout later in the frame update sizes and
// places it (frame/layout.h). Engine thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "qel_core/state/core_state.h"
#include "qel_core/tree/dirty_bits.h"

namespace qel_core::core::scrollbars {

inline constexpr std::string_view kLogTarget = "qel_core::core::scrollbars";
inline constexpr std::string_view kNotAComponent = "the built-in scroll bar is not a component";
inline constexpr std::string_view kNotMade = "the built-in scroll bar is not made: ";

// Whether two choices make the same bar: both the default, both a component
// type of the same record (or of records naming the same type), both the
// application's maker with the same context. Neither `Off`.
bool same_bar(const ScrollbarChoice& a, const ScrollbarChoice& b);

// Brings the bars of the queued views up to date; each view once, in key
// order.
void update_bars(CoreState& core);

// Takes the view's bar out (leaving none), drops the view from
// `scroll_bar_hosts`, disposes the bar's component instances and releases
// the bar element. A view without a bar changes nothing.
void detach_node_scrollbar(CoreState& core, std::uint32_t view_key);

// Stores a view's `scrollbar` choice and queues the view for the bar phase;
// an element that is no scroll view or list ignores it.
void set_bar_choice(commands::Dispatcher& dispatcher, std::uint32_t key, ScrollbarChoice choice);

// The `scrollbar` prop (kind 26): `false` switches the bar off, anything else
// asks for the library's default bar (a record only styles it). A choice
// equal to the stored one changes nothing.
void apply_scrollbar_prop(commands::Dispatcher& dispatcher, std::uint32_t key, const element::prop::PropValue& value);

}  // namespace qel_core::core::scrollbars
