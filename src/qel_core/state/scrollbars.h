// Built-in scroll bars: scroll views, lists and multi-line text inputs show
// a bar element that the core makes itself from a component (the component
// library's default bar, a component type, or a maker the application
// gives). A scroll view's or list's bar is its last child, out of the
// view's own layout; a text input's stands right after the input among its
// parent's children, over the input, and names the input as the element
// it scrolls for (`NodeExtra::scroll_target`). The frame update's second
// phase brings the bars of the views queued in `bar_requests` in step with
// their `scrollbar` choice: it compares the bar the view should have with
// the one it has, removes a bar that no longer fits, and makes, mounts and
// inserts a new one; first it releases the bars of inputs that moved away
// from them (`dropped_bars`). The bar layout later in the frame update
// sizes and places it (frame/layout.h). Engine thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "qel_core/state/core_state.h"
#include "qel_core/tree/dirty_bits.h"

namespace qel_core::state {

inline constexpr std::string_view kLogTarget = "qel_core::state";
inline constexpr std::string_view kNotAComponent = "the built-in scroll bar is not a component";
inline constexpr std::string_view kNotMade = "the built-in scroll bar is not made: ";

// Whether two choices make the same bar: both the default, both a component
// type of the same record (or of records naming the same type), both the
// application's maker with the same context. Neither `Off`.
bool same_bar(const tree::ScrollbarChoice& a, const tree::ScrollbarChoice& b);

// Brings the bars of the queued views up to date; each view once, in key
// order.
void update_bars(CoreState& core);

// Takes the view's (or input's) bar out (leaving none), drops the view from
// `scroll_bar_hosts`, disposes the bar's component instances and releases
// the bar element. A view without a bar changes nothing.
void detach_node_scrollbar(CoreState& core, std::uint32_t view_key);

// The NodeId of the built-in bar a scroll view, list or text input has.
std::optional<records::NodeId> builtin_bar_of(const tree::ElementNode& host);

}  // namespace qel_core::state
