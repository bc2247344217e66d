// The `scrollbar` prop of scroll views and lists: the view's bar choice,
// stored in its scroll view record and queued for the frame update's bar
// phase (state/scrollbars.h), which makes or removes the bar.
#pragma once

#include <cstdint>
#include <memory>

#include "qel_core/commands/dispatcher_fwd.h"
#include "qel_core/messages/prop.h"
#include "qel_core/tree/scroll_view.h"

namespace qel_core::commands {

// Stores a view's `scrollbar` choice and queues the view for the bar phase;
// an element that is no scroll view or list ignores it.
void set_bar_choice(Dispatcher& dispatcher, std::uint32_t key, tree::ScrollbarChoice choice);

// The choice a `scrollbar` record (a prop's ScrollbarSetting, or none)
// asks for: `false` switches the bar off, an object asks for the library's
// default bar with that object as the view's own theme, anything else for
// the default bar with none.
tree::ScrollbarChoice choice_of_setting(const std::shared_ptr<const void>& record);

// Both none, the same object, or equal JSON trees: a view's own theme
// objects that give the same bar.
bool same_theme_object(const std::shared_ptr<const qel_util::JsonValue>& a,
                       const std::shared_ptr<const qel_util::JsonValue>& b);

// The `scrollbar` prop (kind 26) of a scroll view or list: the choice of
// its record (`choice_of_setting`). A choice equal to the stored one (the
// same kind and an equal object) changes nothing.
void apply_scrollbar_prop(Dispatcher& dispatcher, std::uint32_t key, const messages::PropValue& value);

}  // namespace qel_core::commands
