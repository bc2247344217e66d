// The mobile tab bar: a component of the core (`TabBar` of `qel/mobile`)
// that shows a row of tabs drawn by the host platform's own tab bar.
//
// On ios and android, when the host draws native controls (the host-controls
// flag of the environment), its view is a native element "qel/tab-bar"
// whose native props carry the items, the selection, the visibility and the
// theme's "primary" colour (and on android its "background" colour) as JSON,
// each following its signal or memo; the host's "change" events come back
// as the component's own "change" event with the tapped index. Everywhere
// else (the Windows runner among them) the view is an empty view whose style
// sets display to none: the component takes no room and draws nothing. The
// choice is made once, when the view is built.
//
// Its props ("items", "selectedIndex", "hidden") reach it as the host's
// named props (JSON values, read with the option decoders) or, before the
// view is made, as a props record or memo bindings. Engine thread only, on
// the core's reactive runtime.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_core/components/instances/named_props.h"
#include "qel_core/components/library/component_base.h"
#include "qel_core/components/instances/once.h"
#include "qel_core/components/instances/registry.h"
#include "qel_core/decode/decoders.h"
#include "qel_core/messages/prop_slots.h"
#include "qel_core/reactive/reactive.h"
#include "qel_util/json.h"

namespace qel_core::state {
struct CoreState;
}

namespace qel_core::services {

inline constexpr std::string_view kTabBarTypeName = "qel_core::mobile::TabBar";
// The component name of the host-drawn element.
inline constexpr std::string_view kTabBarElement = "qel/tab-bar";
inline constexpr const char* kTitleMissing = "`title` is missing";
inline constexpr const char* kDisposedProp = "a prop read or written after its owner was disposed";

struct TabBarItem {
  std::string title;
  std::optional<decode::IconSpec> icon;
  std::optional<decode::IconSpec> selected_icon;
  std::optional<std::string> badge;
};
// Equal titles, badges and icons (icon texts by their bytes): an equal
// items value is not written again.
bool operator==(const TabBarItem& a, const TabBarItem& b);
using TabBarItems = std::vector<TabBarItem>;

// The items prop: an array of objects, each with a string "title", optional
// icons "icon" and "selectedIcon" and an optional string "badge". An error
// inside item i comes behind "[i]: ".
decode::DecodeResult<TabBarItems> decode_tab_items(decode::Input in);

// The native "items" prop: one object per item, with "title", the icon
// under "icon" (a symbol) and/or "svg", the selected icon under
// "selectedIcon" and/or "selectedSvg", and "badge" when given.
qel_util::JsonValue tab_items_json(const TabBarItems& items);

// The props record, on the components' shared prop slots: items (a
// TabBarItems signal), selectedIndex (uint32_t) and hidden (bool).
struct TabBarProps {
  messages::PropSlot items;
  messages::PropSlot selected_index;
  messages::PropSlot hidden;
};
// Three fresh signals (no items, index 0, shown), made inside a fresh owner.
TabBarProps make_tab_bar_props();

class TabBar final : public components::library::LibraryComponent, public components::NamedPropTarget {
 public:
  // `core` receives the component's own events (none: they are dropped).
  explicit TabBar(state::CoreState* core);
  ~TabBar() override = default;

  // A named prop decoded from its JSON value into the prop's own signal;
  // refused with "unknown prop `{}`" for another name. A cleared value puts
  // the prop's default back.
  std::expected<bool, std::string> set_named_prop(std::string_view name, const qel_util::JsonValue* value) override;
  // Follows `memo` for the named prop from the view on; only before the
  // view is made.
  std::expected<void, std::string> bind_prop(std::string_view name, reactive::ReactiveHandle memo);
  // A TabBarProps record merged slot by slot before the view is made; after
  // it, logged and dropped. Records of other types are ignored.
  void set_props(reactive::ValueRef props) override;
  std::optional<components::ElementBuilder> view() override;

  // A native event of the host's control: "change" with a non-negative
  // integer queues the component's "change" with {index}; anything else is
  // dropped.
  void native_event(const qel_util::JsonValue& event);

  const TabBarProps& props() const { return props_; }

 private:
  messages::PropSlot* slot(std::string_view name);

  state::CoreState* core_ = nullptr;
  TabBarProps props_;
  // The props' own signals, which named props and merged values write.
  std::array<reactive::ReactiveHandle, 3> own_;
};

// The component's registration: its type name and the factory of new
// instances, whose events go to `core`.
components::ComponentEntry tab_bar_entry(state::CoreState& core);

}  // namespace qel_core::services
