// The `scrollbar` prop of scroll views and lists: the view's bar choice,
// stored in its scroll view record and queued for the frame update's bar
// phase (state/scrollbars.h), which makes or removes the bar.
#pragma once

#include <cstdint>

#include "qel_core/commands/dispatcher.h"
#include "qel_core/messages/prop.h"
#include "qel_core/tree/scroll_view.h"

namespace qel_core::commands {

// Stores a view's `scrollbar` choice and queues the view for the bar phase;
// an element that is no scroll view or list ignores it.
void set_bar_choice(Dispatcher& dispatcher, std::uint32_t key, tree::ScrollbarChoice choice);

// The `scrollbar` prop (kind 26): `false` switches the bar off, anything else
// asks for the library's default bar (a record only styles it). A choice
// equal to the stored one changes nothing.
void apply_scrollbar_prop(Dispatcher& dispatcher, std::uint32_t key, const messages::PropValue& value);

}  // namespace qel_core::commands
