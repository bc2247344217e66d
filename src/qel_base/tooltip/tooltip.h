// Tooltip: a small overlay next to the element it sits in, shown while the
// pointer rests on that element or keyboard focus is on it. The tooltip's
// element is itself the overlay element; its content is the script's
// children. It watches neither the pointer nor focus and runs no timer:
// it hands the core a show delay (option 10, from `delay`) and a shown
// flag (option 11), and the core's overlay machinery answers with
// "onShow" and "onDismiss" carrying a cause ("pointer", "focus",
// "escape", "view", "instant"), which become the popup's open and close
// requests.
//
// Two forms, fixed when the view is built: the terminal idiom shows and
// hides at once (no delay, no classes, not focusable); every other idiom
// enters and leaves through the popup presence with the starting and
// ending classes and styles. `disabled` hides an open tooltip without an
// "openChange" and refuses the core's show requests; a delay above
// 2,147,483,647 ms means the core's reports never open it. Engine thread
// only.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "qel_base/popup/state.h"
#include "qel_core/components/flow/element_builder.h"
#include "qel_core/records/element_event.h"
#include "qel_core/records/time.h"

namespace qel_base::registry {
class TableComponent;
}

namespace qel_base::tooltip {

inline constexpr std::string_view kTypeName = "qel_base::tooltip::Tooltip";

// The longest delay the core is handed, in milliseconds; a longer one
// never opens the tooltip.
inline constexpr double kLongestDelayMillis = 2147483647.0;

// The cause the core attaches to "onShow" and "onDismiss".
enum class ShowCause : uint8_t { Pointer = 0, Focus = 1, Escape = 2, View = 3, Instant = 4 };

// The payload's `reason` string: "focus", "escape", "view" and "instant"
// by name; anything else, a missing or non-text reason and a payload that
// is not an object give Pointer.
ShowCause decode_show_cause(const qel_core::records::EventPayload& payload);

// The open-change reason a cause is reported with: focus, cancel (escape),
// else hover.
popup::OpenChangeReason reason_of(ShowCause cause);

// The show delay of the animated form from `delay` in milliseconds: zero
// for 0, a negative delay or NaN; 2,147,483.647 s above the longest delay;
// else the delay as seconds.
qel_core::records::Duration delay_duration(double delay_ms);
// The terminal form's: zero, except the longest delay above it.
qel_core::records::Duration terminal_delay(double delay_ms);

std::optional<qel_core::components::ElementBuilder> view(registry::TableComponent& component);

}  // namespace qel_base::tooltip
