// Tooltips: the `tooltip` prop attaches an element that the script made to
// a host element. The core makes an overlay element under the host, with
// fixed overlay options, and shows the tooltip element inside it; clearing
// the prop puts the tooltip element back into the ordinary layout and
// releases the overlay. The overlay code places the hosts listed here.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qel_core/records/node_id.h"

namespace qel_core::commands {
class Dispatcher;
}

namespace qel_core::commands {

inline constexpr std::string_view kTooltipLogTarget = "qel_core::commands";
inline constexpr std::string_view kTooltipNotMade = "a tooltip is not made: ";
inline constexpr std::string_view kTooltipNotShown = "a tooltip's element is not shown: ";

// 0: the overlay is made, the element is not shown; 1: the element is shown
// in the overlay; 2: written by the overlay code, read here like 0.
inline constexpr std::uint32_t kTooltipMade = 0;
inline constexpr std::uint32_t kTooltipShown = 1;

struct TooltipEntry {
  std::uint32_t state = kTooltipMade;
  records::NodeId element = 0;
  records::NodeId overlay = 0;
  // The element waiting to be shown in the overlay (state made).
  records::NodeId wanted = 0;
};

struct TooltipState {
  // By host node id.
  std::unordered_map<records::NodeId, TooltipEntry> table;
  // Hosts whose tooltips the overlay code must place.
  std::vector<records::NodeId> hosts_to_place;
  // Hosts whose wanted element could not be moved into the overlay: the
  // overlay step tries once more and logs a failure.
  std::vector<records::NodeId> pending;
};

// The overlay options of a tooltip's overlay: shown after 500 ms, placement
// code 0, offset and margin 4.
inline constexpr std::int64_t kTooltipDelayNanoseconds = 500'000'000;
inline constexpr double kTooltipOffset = 4.0;
inline constexpr double kTooltipMargin = 4.0;

// Sets (present) or clears the tooltip of the host element `host_key`,
// whose tooltip element is `element`. A failure to make the overlay is
// logged; an element that cannot be moved into it waits for the overlay
// step. The prop itself never fails.
void set_tooltip(commands::Dispatcher& dispatcher, TooltipState& state, std::uint32_t host_key, bool present,
                 records::NodeId element);

}  // namespace qel_core::commands
