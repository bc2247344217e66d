// The platform's `onUrlScheme` event on node 1: a link from outside
// ({url, page, quiet, change}), handed to the core's link inbox
// (state/link_inbox.h) and not to the script's handlers. Missing flags are
// false; a `change` of "back", "forward" or "address" makes it a page
// change, any other text a quiet link. An event without a `url` text is
// dropped with a debug record. Engine thread only.
#pragma once

#include <string_view>

#include "qel_core/records/element_event.h"

namespace qel_core::state {
struct CoreState;
}

namespace qel_core::events {

inline constexpr std::string_view kLinkEventDropped = "dropped an onUrlScheme event without a `url`";

// Always consumes the event.
bool take_link_event(state::CoreState& core, const records::ElementEvent& event);

}  // namespace qel_core::events
