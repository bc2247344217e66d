// Stands in for the platform event router until the router lands: it
// consumes nothing.
#include "qel_core/events/platform_route.h"

namespace qel_core::events {

bool route_platform_event(state::ScriptDelivery*, state::CoreState&, const records::ElementEvent&) { return false; }

}  // namespace qel_core::events
