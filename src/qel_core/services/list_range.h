// The range events of component lists: the list element reports the rows
// it shows (the viewable-items event); a list that the component runtime
// keeps takes the report instead of dispatching it, and after the list's
// range event delay (at once without one; each new report starts the delay
// again) tells the handlers of the component whose view holds the list the
// new and the previous range, when the range differs from the one it last
// told. Engine thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "qel_core/records/element_event.h"
#include "qel_core/records/node_id.h"

namespace qel_core::core {
struct CoreState;
}

namespace qel_core::core::components::inline lists {

// The range event kind (onViewableItemsChange) and its fields.
inline constexpr uint8_t kRangeEventKind = 31;
inline constexpr std::string_view kFirstField = "first";
inline constexpr std::string_view kLastField = "last";
inline constexpr std::string_view kPreviousFirstField = "previousFirst";
inline constexpr std::string_view kPreviousLastField = "previousLast";

// Takes the list element's report of the rows it shows: a payload holding
// the numbers "first" and "last", each at least 0, is a range, anything
// else none. Answers false, leaving the event to its usual delivery, when
// the list has no record.
bool report_list_range(CoreState& core, node_id::NodeId list, const element_event::EventPayload& value);

// Sends the reported range when it differs from the last one sent (also
// the delayed send of the range timer); a list without record is ignored.
void send_list_range(CoreState& core, node_id::NodeId list);

}  // namespace qel_core::core::components::lists
