// The test side of the automation core: the raised-event records and a
// client that queries a window's providers as an assistive technology would.
//
// The client asks the window for its root with WM_GETOBJECT (lParam
// UiaRootObjectId) and makes every provider call on the window's thread: from
// another thread each client call is one sent call (os::window::send_call)
// that runs the provider methods there while the caller waits, so providers
// that check their thread see their own. A provider's HRESULT failures come
// back unchanged; a call on a window that is gone (or whose thread ended)
// answers UIA_E_ELEMENTNOTAVAILABLE without calling anything.
//
// The pattern calls call the given provider's Patterns facet directly, as a
// client does with what `pattern` answered; a provider without that facet
// answers UIA_E_NOTSUPPORTED.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "os/accessibility/provider.h"
#include "os/status.h"
#include "os/window/types.h"

namespace os::accessibility::testing {

// One raised event. `event_id` tells the kind: UIA_AutomationPropertyChangedEventId
// (property_id, old_value, new_value), UIA_StructureChangedEventId
// (change_type, changed_runtime_id), UIA_NotificationEventId
// (notification_kind, notification_processing, text, activity_id), or the
// automation event's own id.
struct RaisedEvent {
  std::vector<int32_t> runtime_id;  // the provider's, read at the raise
  int32_t event_id = 0;
  int32_t property_id = 0;
  Variant old_value, new_value;
  int32_t change_type = 0;
  std::vector<int32_t> changed_runtime_id;
  int32_t notification_kind = 0;
  int32_t notification_processing = 0;
  std::u16string text;
  std::u16string activity_id;
  friend bool operator==(const RaisedEvent&, const RaisedEvent&) = default;
};

// Clears the event records, drops the WM_GETOBJECT answers no client took
// and switches set_clients_listening off.
void reset_for_testing();

// The RangeValue getters in one answer.
struct RangeState {
  double value = 0, minimum = 0, maximum = 0, small_change = 0, large_change = 0;
  bool read_only = false;
  friend bool operator==(const RangeState&, const RangeState&) = default;
};

// The Scroll getters in one answer.
struct ScrollState {
  double horizontal_percent = 0, vertical_percent = 0, horizontal_view_size = 0, vertical_view_size = 0;
  bool horizontally_scrollable = false, vertically_scrollable = false;
  friend bool operator==(const ScrollState&, const ScrollState&) = default;
};

// A client of one window. It listens while it lives (clients_are_listening
// answers true) and reads every event raised meanwhile or before.
class Client {
 public:
  explicit Client(window::Hwnd hwnd);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  window::Hwnd hwnd() const { return hwnd_; }

  // Sends WM_GETOBJECT (wParam 0, lParam UiaRootObjectId) and takes the
  // provider the window answered: a new root at each call, null when the
  // window answers 0.
  HrResult<Ref<Provider>> root();
  HrResult<uint32_t> options(Provider& provider);
  // The Fragment navigation from the first child along the next siblings;
  // none without a Fragment facet.
  HrResult<std::vector<Ref<Provider>>> children(Provider& provider);
  HrResult<Ref<Provider>> navigate(Provider& provider, int32_t direction);
  // The provider's value, or its host's when the provider has none.
  HrResult<Variant> property(Provider& provider, int32_t property_id);
  HrResult<std::vector<int32_t>> runtime_id(Provider& provider);
  // The Fragment's rectangle, or its host's when that is all zero.
  HrResult<Bounds> bounds(Provider& provider);
  HrResult<Ref<Provider>> fragment_root(Provider& provider);
  HrResult<std::vector<Ref<Provider>>> embedded_fragment_roots(Provider& provider);
  // The root's hit test at a screen point; the root itself when its answer
  // is null or it has no FragmentRoot facet.
  HrResult<Ref<Provider>> from_point(double x, double y);
  // The root's focused element; null when none.
  HrResult<Ref<Provider>> focused();
  HResult set_focus(Provider& provider);
  // The element's ContextMenu facet; UIA_E_NOTSUPPORTED without one.
  HResult show_context_menu(Provider& provider);

  // The provider's answer for a pattern id (null when it lacks it).
  HrResult<Ref<Provider>> pattern(Provider& provider, int32_t pattern_id);
  HResult invoke(Provider& provider);
  HResult set_value(Provider& provider, std::u16string_view value);
  HrResult<std::u16string> value(Provider& provider);
  HrResult<bool> value_is_read_only(Provider& provider);
  HResult set_range_value(Provider& provider, double value);
  HrResult<RangeState> range(Provider& provider);
  HResult toggle(Provider& provider);
  HrResult<int32_t> toggle_state(Provider& provider);
  HResult expand(Provider& provider);
  HResult collapse(Provider& provider);
  HrResult<int32_t> expand_collapse_state(Provider& provider);
  HResult select(Provider& provider);
  HResult add_to_selection(Provider& provider);
  HResult remove_from_selection(Provider& provider);
  HrResult<bool> is_selected(Provider& provider);
  HrResult<Ref<Provider>> selection_container(Provider& provider);
  HResult scroll(Provider& provider, int32_t horizontal_amount, int32_t vertical_amount);
  HResult set_scroll_percent(Provider& provider, double horizontal, double vertical);
  HrResult<ScrollState> scroll_state(Provider& provider);

  // The tree from the root, one line per element, two spaces of indent per
  // level: its role (the control type's name), its name in quotes, then
  // what it has of: value="..." (Value), value=V (min..max) (RangeValue),
  // the states disabled, focused, offscreen, on / off / mixed (Toggle),
  // expanded / collapsed (ExpandCollapse), selected (SelectionItem), and its
  // bounds as [left,top widthxheight]. An element whose reads fail is the
  // line "error 0x8004...." without children; a failed navigation ends the
  // list it walked with "error 0x8004.... (navigation)". "(no root)" when
  // the window answers none; "(window not available)" when it is gone.
  std::string dump_tree();

  // Every event raised while a client listened, in order.
  std::vector<RaisedEvent> events() const;

 private:
  window::Hwnd hwnd_;
};

}  // namespace os::accessibility::testing
