// The opened-windows host: the invisible component element under the root
// whose view carries the window elements listed to it, and its creation at
// engine start.
//
// On a desktop platform (the environment's platform byte 2, 3 or 4) the
// engine makes one `OpenedWindowsHost` element per start, as the root's last
// child at that moment, with the next NodeId of the core's counter. Its view
// is a plain view whose children follow the host's list of opened windows
// (a signal of NodeIds, empty until windows are opened): each listed node,
// an element given to the host as its child (an insert-child under the
// host's NodeId), is placed as one child of the view, in list order. The
// component has no props: a named prop is refused with "unknown prop `{}`",
// and a props record given after the view exists is logged, not applied.
// The script's windows (`Window.open`, `<Window>`, `mount`'s first window)
// are not listed here: each is built once, from its own `OpenWindow`
// request, and its node stays where the script put it (under the root for
// `Window.open`, whose close removes it from there; where a `<Window>`
// renders). Listing such a node would make it this view's child and take it
// from that parent. Engine thread only, on the core's reactive runtime.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_core/components/library/component_base.h"
#include "qel_core/components/library/library.h"
#include "qel_core/components/instances/registry.h"
#include "qel_core/components/instances/once.h"
#include "qel_core/messages/prop.h"
#include "qel_core/reactive/reactive.h"
#include "qel_core/records/node_id.h"

namespace qel_core::state {
struct CoreState;
}

namespace qel_core::services {

inline constexpr std::string_view kWindowsHostTypeName = "qel_core::element::desktop::OpenedWindowsHost";
inline constexpr const char* kUnknownProp = components::library::kUnknownProp;
inline constexpr const char* kPropsAfterView = components::library::kPropsAfterView;
inline constexpr const char* kHostNotMade = "the opened-windows host was not made: {}";

// The host's props record: it has no fields.
struct OpenedWindowsHostProps {};

// The NodeIds of the opened windows' elements, in order.
using OpenedWindowList = std::vector<records::NodeId>;

class OpenedWindowsHost final : public qel_core::components::library::LibraryComponent {
 public:
  // Made on the runtime that is current: the instance's owner is a fresh
  // child owner, made and left again, so it exists but is not current.
  OpenedWindowsHost();

  // Stores the element's NodeId.
  void init(records::NodeId node);
  // Refused: the component has no props.
  std::expected<void, std::string> set_prop(std::string_view name, const messages::PropValue& value);
  // A record of another type is ignored; before the view exists the (empty)
  // props are applied in the instance's owner with an effect batch open,
  // after it they are logged (target "js") and not applied.
  void set_props(reactive::ValueRef props) override;
  // Built once (`components::build_view`).
  std::optional<qel_core::components::ElementBuilder> view() override;

  // The view's owner (kTaken until the view is made).
  reactive::OptionalHandle view_handle() const { return view_state_.view_owner; }
  records::NodeId node() const { return node_; }
  // The signal of the opened windows (an `OpenedWindowList`).
  reactive::ReactiveHandle windows() const { return windows_; }

 private:
  reactive::ReactiveHandle windows_;
  records::NodeId node_ = 0;
};

// The component's registration: its type name, an empty props schema and
// event list (a record without entries), and the factory of new instances.
const qel_core::components::ComponentEntry& windows_host_entry();

// On a desktop platform, makes the host element under the root (node 1):
// the next NodeId of the core's counter, create-element (view), the
// instance mounted and its view built, then insert-child under the root.
// Any other platform byte leaves the tree and the counter alone; so does a
// core whose environment has not been set (an engine started without a
// surface). A refused command is logged and leaves no host.
void install_windows_host(qel_core::state::CoreState& core);

}  // namespace qel_core::services
