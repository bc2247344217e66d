// Link: the library's hyperlink, a pressable element with the role "link"
// that carries an address (`href`). A press raises "open" with the address
// and then "press"; with `openWith` "system" it also asks the core to open
// the address (kind 16), which the core checks and opens only under the
// application's `openUrl` grant. Inside a roving group it joins the group
// like a Button. The application gives its content (children).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qel_core/components/flow/element_builder.h"

namespace qel_base::registry {
class TableComponent;
}

namespace qel_base::link {

inline constexpr std::string_view kTypeName = "qel_base::link::Link";
inline constexpr uint8_t kRoleLink = 2;
// The accessibility group's link-target entry.
inline constexpr uint8_t kLinkTargetSubKind = 19;
// The accessibility state's `current` value "page".
inline constexpr uint8_t kCurrentPage = 1;

// "open" and "press" for 0 and 1.
std::string_view event_name(uint8_t index);

// Whether a press of a Link with this address asks the core to open it:
// only "system" links whose address passes the open-URL check.
bool asks_to_open(std::string_view href, bool open_with_system);

// The row's view: built once under the view's owner.
std::optional<qel_core::components::ElementBuilder> view(registry::TableComponent& component);

}  // namespace qel_base::link
