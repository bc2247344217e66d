/*
 * Turns the loosely typed fields of a link event into plain arguments for one deliver_link call;
 * the platform router returns the result as its own, so even a dropped event goes no further.
 */
#include "qel_core/events/link_events.h"

#include <optional>
#include <string>

#include "qel_core/events/platform_route.h"
#include "qel_core/state/core_state.h"
#include "qel_core/state/link_inbox.h"
#include "qel_util/log.h"

namespace qel_core::events {

bool take_link_event(state::CoreState& core, const records::ElementEvent& event) {
  const auto* fields = std::get_if<records::FieldList>(&event.payload);
  const std::string* url = fields ? fields->find<std::string>("url") : nullptr;
  if (url == nullptr) {
    QEL_DEBUG(kRouteTarget, "{}", kLinkEventDropped);
    return true;
  }
  // A url was found, so fields cannot be null from here on.
  const bool* page = fields->find<bool>("page");
  const bool* quiet = fields->find<bool>("quiet");
  bool is_quiet = quiet && *quiet;
  std::optional<std::uint8_t> change;
  if (const std::string* text = fields->find<std::string>("change")) {
    if (*text == "back") {
      change = state::kPageBack;
    } else if (*text == "forward") {
      change = state::kPageForward;
    } else if (*text == "address") {
      change = state::kPageAddress;
    } else {
      // Overrides the quiet flag: {quiet: false, change: "reload"} is delivered with is_quiet true
      // and change empty.
      is_quiet = true;
    }
  }
  state::deliver_link(core, *url, page && *page, is_quiet, change);
  return true;
}

}  // namespace qel_core::events
