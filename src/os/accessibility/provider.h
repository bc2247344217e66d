// The provider interface: what the application implements so that an
// automation client (a screen reader, the test client) can read and drive
// its elements.
//
// Provider is the one base every element has: its options, its pattern
// lookup, its property values and its host provider. Facets answer the rest
// and are null where an element has none: Fragment (a node of a tree:
// navigation, runtime id, bounds, focus), FragmentRoot (the tree's root: hit
// testing and the focused element), Patterns (the control patterns and
// their getters) and ContextMenu (opening the element's context menu). An
// implementation usually derives from Provider and the facets it has and
// answers `this`.
//
// Every method answers an HRESULT and puts its result in the out parameter
// (left as it was on failure); failures reach the client unchanged. A null
// provider in an out parameter is a success that found nothing. The client
// calls every method on the thread of the window whose WM_GETOBJECT answer
// led to the provider; only the reference count moves on other threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "os/accessibility/accessibility_values.h"
#include "os/ref.h"
#include "os/status.h"

namespace os::accessibility {

class Provider;

// A property value: empty (the element has no value for it, and the host
// provider is asked), a 32-bit integer, a boolean, a double, a string, an
// array of integers (a runtime id), an element, or an array of elements
// (ControllerFor).
using Variant = std::variant<std::monostate, int32_t, bool, double, std::u16string, std::vector<int32_t>, Ref<Provider>,
                             std::vector<Ref<Provider>>>;

// A bounding rectangle in screen pixels. All zero: the element has no
// rectangle of its own (a fragment root leaves it to its host).
struct Bounds {
  double left = 0, top = 0, width = 0, height = 0;
  bool all_zero() const { return left == 0 && top == 0 && width == 0 && height == 0; }
  friend bool operator==(const Bounds&, const Bounds&) = default;
};

class Fragment {
 public:
  // NavigateDirection_*: the parent, a sibling, the first or last child.
  virtual HResult navigate(int32_t direction, Ref<Provider>* out) = 0;
  // Unique among the elements of the window; a fragment root may answer an
  // empty id (the core makes one from its window).
  virtual HResult runtime_id(std::vector<int32_t>* out) = 0;
  virtual HResult bounding_rectangle(Bounds* out) = 0;
  virtual HResult embedded_fragment_roots(std::vector<Ref<Provider>>* out) = 0;
  virtual HResult set_focus() = 0;
  // The root of the fragment's tree.
  virtual HResult fragment_root_provider(Ref<Provider>* out) = 0;

 protected:
  ~Fragment() = default;
};

class FragmentRoot {
 public:
  // Screen pixels; null: the root itself.
  virtual HResult element_provider_from_point(double x, double y, Ref<Provider>* out) = 0;
  // The element with the keyboard focus; null when none in this tree has it.
  virtual HResult focus(Ref<Provider>* out) = 0;

 protected:
  ~FragmentRoot() = default;
};

// The control patterns. An element has a pattern when pattern_provider
// answers a provider for its id; that provider's Patterns facet serves the
// pattern's methods. Each method answers UIA_E_NOTSUPPORTED unless
// overridden.
class Patterns {
 public:
  // Invoke (10000).
  virtual HResult invoke() { return UIA_E_NOTSUPPORTED; }
  // Value (10002).
  virtual HResult set_value(std::u16string_view /*value*/) { return UIA_E_NOTSUPPORTED; }
  virtual HResult value(std::u16string* /*out*/) { return UIA_E_NOTSUPPORTED; }
  virtual HResult value_is_read_only(bool* /*out*/) { return UIA_E_NOTSUPPORTED; }
  // RangeValue (10003).
  virtual HResult set_range_value(double /*value*/) { return UIA_E_NOTSUPPORTED; }
  virtual HResult range_value(double* /*out*/) { return UIA_E_NOTSUPPORTED; }
  virtual HResult range_minimum(double* /*out*/) { return UIA_E_NOTSUPPORTED; }
  virtual HResult range_maximum(double* /*out*/) { return UIA_E_NOTSUPPORTED; }
  virtual HResult range_large_change(double* /*out*/) { return UIA_E_NOTSUPPORTED; }
  virtual HResult range_small_change(double* /*out*/) { return UIA_E_NOTSUPPORTED; }
  virtual HResult range_is_read_only(bool* /*out*/) { return UIA_E_NOTSUPPORTED; }
  // Toggle (10015): ToggleState_*.
  virtual HResult toggle() { return UIA_E_NOTSUPPORTED; }
  virtual HResult toggle_state(int32_t* /*out*/) { return UIA_E_NOTSUPPORTED; }
  // ExpandCollapse (10005): ExpandCollapseState_*.
  virtual HResult expand() { return UIA_E_NOTSUPPORTED; }
  virtual HResult collapse() { return UIA_E_NOTSUPPORTED; }
  virtual HResult expand_collapse_state(int32_t* /*out*/) { return UIA_E_NOTSUPPORTED; }
  // SelectionItem (10010).
  virtual HResult select() { return UIA_E_NOTSUPPORTED; }
  virtual HResult add_to_selection() { return UIA_E_NOTSUPPORTED; }
  virtual HResult remove_from_selection() { return UIA_E_NOTSUPPORTED; }
  virtual HResult is_selected(bool* /*out*/) { return UIA_E_NOTSUPPORTED; }
  virtual HResult selection_container(Ref<Provider>* /*out*/) { return UIA_E_NOTSUPPORTED; }
  // Scroll (10004): ScrollAmount_* per axis; percentages 0 to 100, or
  // UIA_ScrollPatternNoScroll.
  virtual HResult scroll(int32_t /*horizontal_amount*/, int32_t /*vertical_amount*/) { return UIA_E_NOTSUPPORTED; }
  virtual HResult set_scroll_percent(double /*horizontal*/, double /*vertical*/) { return UIA_E_NOTSUPPORTED; }
  virtual HResult horizontal_scroll_percent(double* /*out*/) { return UIA_E_NOTSUPPORTED; }
  virtual HResult vertical_scroll_percent(double* /*out*/) { return UIA_E_NOTSUPPORTED; }
  virtual HResult horizontal_view_size(double* /*out*/) { return UIA_E_NOTSUPPORTED; }
  virtual HResult vertical_view_size(double* /*out*/) { return UIA_E_NOTSUPPORTED; }
  virtual HResult horizontally_scrollable(bool* /*out*/) { return UIA_E_NOTSUPPORTED; }
  virtual HResult vertically_scrollable(bool* /*out*/) { return UIA_E_NOTSUPPORTED; }

 protected:
  ~Patterns() = default;
};

// What a simple element adds in its second form: opening its context menu
// as the keyboard's menu key would.
class ContextMenu {
 public:
  virtual HResult show_context_menu() = 0;

 protected:
  ~ContextMenu() = default;
};

class Provider : public RefCounted {
 public:
  // ProviderOptions_* bits.
  virtual HResult provider_options(uint32_t* out) = 0;
  // The provider serving the pattern (often the element itself); null when
  // the element does not have it.
  virtual HResult pattern_provider(int32_t pattern_id, Ref<Provider>* out) = 0;
  // Empty when the element has no value of its own.
  virtual HResult property_value(int32_t property_id, Variant* out) = 0;
  // The provider of the window that hosts this element (a root's), or null.
  virtual HResult host_provider(Ref<Provider>* out) = 0;

  virtual Fragment* fragment() { return nullptr; }
  virtual FragmentRoot* fragment_root() { return nullptr; }
  virtual Patterns* patterns() { return nullptr; }
  virtual ContextMenu* context_menu() { return nullptr; }
};

}  // namespace os::accessibility
