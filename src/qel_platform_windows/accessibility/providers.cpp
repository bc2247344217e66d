/*
 * Answers UI Automation's queries and actions for a tree of mounted views. A client enters at
 * answer_get_object, which hands out a root provider for one window, and walks from there to
 * element providers by navigation, hit testing or focus. Providers hold only a surface key and an
 * id, so a call that needs live state looks the view or window up again and fails with
 * UIA_E_ELEMENTNOTAVAILABLE once it is gone. Reads are translated from the accessibility model,
 * while actions are passed on to the model, text input, keyboard or scroll code. Table borrows are
 * kept short, because the focus code called in between uses the same tables.
 */
#include "qel_platform_windows/accessibility/providers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "os/accessibility/accessibility.h"
#include "os/accessibility/accessibility_values.h"
#include "os/window/window.h"
#include "qel_core/messages/engine_event.h"
#include "qel_core/records/accessibility_info.h"
#include "qel_core/records/element_event.h"
#include "qel_platform_windows/accessibility/model.h"
#include "qel_platform_windows/accessibility/snapshot.h"
#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/input/map_point.h"
#include "qel_platform_windows/keyboard/focus.h"
#include "qel_platform_windows/mount/mount_state.h"
#include "qel_platform_windows/scroll/scroll.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/text_input/focus.h"
#include "qel_platform_windows/text_input/text_field.h"
#include "qel_platform_windows/view/placement.h"
#include "qel_util/utf.h"

namespace qel_platform_windows::uia {

namespace a11y = accessibility;
namespace oa = os::accessibility;
namespace rec = qel_core::records;
namespace w = os::window;
using oa::Provider;
using os::HResult;
using os::Ref;
using view::View;
using view::ViewRef;

namespace {

std::u16string wide(std::string_view text) { return qel_util::utf::utf8_to_utf16_lossy(text); }

// An action without a name never matches, so the optional is tested before it is compared.
bool declares(const View& view, std::string_view action) {
  return std::ranges::any_of(a11y::info_of(view).actions,
                             [&](const rec::AccessibilityActionInfo& a) { return a.name && *a.name == action; });
}

// The keyboard-focused view of a window: its focused view, else, when it
// has none, the focused text field shown in it.
ViewRef focused_in_window(surface::Surface& surface, std::uint32_t window) {
  // The view's claim is checked as every focus read checks it: a stale
  // entry is dropped, with its Blur, and not reported.
  if (ViewRef v = keyboard::focused_view(surface, window)) return v;
  // Borrowed only after focused_view has returned, since that call may itself drop a stale entry.
  const auto tables = surface.window_tables.borrow();
  // The surface keeps one focused field for all its windows, so a field shown in another window
  // must not be reported for this one.
  if (tables->focused_field && mount::window_id_of(*tables, *tables->focused_field) == window) {
    return tables->focused_field;
  }
  return {};
}

// What both providers answer alike: their options, and no embedded roots.
HResult options_answer(std::uint32_t* out) {
  if (out == nullptr) return os::E_POINTER;
  *out = kProviderOptions;
  return os::S_OK;
}

HResult no_fragment_roots(std::vector<Ref<Provider>>* out) {
  if (out == nullptr) return os::E_POINTER;
  out->clear();
  return os::S_OK;
}


// Stands for one view by its node id and takes no reference to it. A client may therefore keep the
// provider after the view is unmounted: the view is not kept alive, and later lookups fail. If the
// same id is mounted again under the same surface key, the old provider answers for the new view.
class ElementProvider final : public Provider, public oa::Fragment, public oa::Patterns, public oa::ContextMenu {
 public:
  ElementProvider(std::uint64_t surface_key, rec::NodeId node) : surface_key_(surface_key), node_(node) {}

  // Provider.
  HResult provider_options(std::uint32_t* out) override { return options_answer(out); }
  HResult pattern_provider(std::int32_t pattern_id, Ref<Provider>* out) override;
  HResult property_value(std::int32_t property_id, oa::Variant* out) override;
  // Null with S_OK says that no window hosts this element; only the root provider is tied to a
  // window handle.
  HResult host_provider(Ref<Provider>* out) override {
    if (out == nullptr) return os::E_POINTER;
    *out = nullptr;
    return os::S_OK;
  }
  // These accessors return this object without taking a reference, so the pointers last only as
  // long as the caller holds the provider.
  oa::Fragment* fragment() override { return this; }
  oa::Patterns* patterns() override { return this; }
  oa::ContextMenu* context_menu() override { return this; }

  // ContextMenu: the menu the keyboard's menu key would open.
  HResult show_context_menu() override {
    // Passing true makes a disabled element answer UIA_E_ELEMENTNOTENABLED before any menu is
    // opened.
    auto found = resolve(true);
    if (!found) return found.error().hr;
    return keyboard::show_context_menu(*found->surface, *found->view) ? os::S_OK : oa::UIA_E_NOTSUPPORTED;
  }

  // Fragment.
  HResult navigate(std::int32_t direction, Ref<Provider>* out) override;
  // The UiaAppendRuntimeId prefix tells UI Automation to combine the rest with the host window's
  // id, so the node id has to be unique only within that window. Nothing is looked up, so the id
  // can still be read after the view is gone.
  HResult runtime_id(std::vector<std::int32_t>* out) override {
    if (out == nullptr) return os::E_POINTER;
    *out = {oa::UiaAppendRuntimeId, static_cast<std::int32_t>(node_)};
    return os::S_OK;
  }
  HResult bounding_rectangle(oa::Bounds* out) override;
  HResult embedded_fragment_roots(std::vector<Ref<Provider>>* out) override { return no_fragment_roots(out); }
  HResult set_focus() override;
  HResult fragment_root_provider(Ref<Provider>* out) override;

  // Patterns.
  HResult invoke() override;
  // Does not go through resolve: the key and node id are handed on, and the result code is the one
  // text_input::set_value returns.
  HResult set_value(std::u16string_view value) override { return text_input::set_value(surface_key_, node_, value); }
  HResult value(std::u16string* out) override;
  HResult value_is_read_only(bool* out) override;
  HResult set_range_value(double value) override;
  HResult range_value(double* out) override {
    return read_range(out, [](const a11y::RangeValue& r) { return r.value; });
  }
  HResult range_minimum(double* out) override {
    return read_range(out, [](const a11y::RangeValue& r) { return r.min; });
  }
  HResult range_maximum(double* out) override {
    return read_range(out, [](const a11y::RangeValue& r) { return r.max; });
  }
  HResult range_large_change(double* out) override {
    // A large step is a fifth of the range and a small one a twentieth: for 0 to 100 they are 20
    // and 5.
    return read_range(out, [](const a11y::RangeValue& r) { return (r.max - r.min) / 5; });
  }
  HResult range_small_change(double* out) override {
    return read_range(out, [](const a11y::RangeValue& r) { return (r.max - r.min) / 20; });
  }
  HResult range_is_read_only(bool* out) override;
  HResult toggle() override;
  HResult toggle_state(std::int32_t* out) override;
  HResult expand() override { return set_expanded(true); }
  HResult collapse() override { return set_expanded(false); }
  HResult expand_collapse_state(std::int32_t* out) override;
  // Select and add_to_selection do the same thing, and no other item is deselected here.
  HResult select() override { return set_selected(true); }
  HResult add_to_selection() override { return set_selected(true); }
  HResult remove_from_selection() override { return set_selected(false); }
  HResult is_selected(bool* out) override;
  HResult selection_container(Ref<Provider>* out) override;
  HResult scroll(std::int32_t horizontal_amount, std::int32_t vertical_amount) override;
  HResult set_scroll_percent(double horizontal, double vertical) override;
  HResult horizontal_scroll_percent(double* out) override { return read_scroll(out, ScrollRead::PercentX); }
  HResult vertical_scroll_percent(double* out) override { return read_scroll(out, ScrollRead::PercentY); }
  HResult horizontal_view_size(double* out) override { return read_scroll(out, ScrollRead::ViewX); }
  HResult vertical_view_size(double* out) override { return read_scroll(out, ScrollRead::ViewY); }
  HResult horizontally_scrollable(bool* out) override { return read_scrollable(out, 0); }
  HResult vertically_scrollable(bool* out) override { return read_scrollable(out, 1); }

 private:
  // Index 0 is horizontal and 1 vertical in each array. The largest offset is never negative, and
  // the content size already includes the zoom.
  struct ScrollMetrics {
    float offset[2];
    float largest[2];
    float viewport[2];
    float content[2];
  };
  enum class ScrollRead { PercentX, PercentY, ViewX, ViewY };

  // Reads leave enabled at false so that a disabled element can still be described; actions such
  // as invoke and toggle pass true.
  os::HrResult<Resolved> resolve(bool enabled = false) const { return resolve_element(surface_key_, node_, enabled); }
  os::HrResult<a11y::RangeValue> range() const;
  // Reads one figure of the element's range; the range's error otherwise.
  template <class Read>
  HResult read_range(double* out, Read read) const {
    // The out value is written only on success, so after an error the caller's variable keeps what
    // it held.
    if (out == nullptr) return os::E_POINTER;
    auto r = range();
    if (!r) return r.error().hr;
    *out = read(*r);
    return os::S_OK;
  }
  HResult read_scrollable(bool* out, int axis) const;
  os::HrResult<ScrollMetrics> scroll_metrics() const;
  HResult read_scroll(double* out, ScrollRead what) const;
  HResult scroll_to(float x, float y) const;
  HResult set_selected(bool selected);
  HResult set_expanded(bool expand);

  // Key and node id never change after construction; they are the provider's whole state.
  const std::uint64_t surface_key_;
  const rec::NodeId node_;
};

// Stands for one window of a surface as the fragment root. It offers no patterns, an empty runtime
// id and an empty rectangle, because UI Automation takes the id and bounds of a hosted root from
// the window named by host_provider.
class RootProvider final : public Provider, public oa::Fragment, public oa::FragmentRoot {
 public:
  RootProvider(std::uint64_t surface_key, std::uint32_t root_id) : surface_key_(surface_key), root_id_(root_id) {}

  HResult provider_options(std::uint32_t* out) override { return options_answer(out); }
  HResult pattern_provider(std::int32_t /*pattern_id*/, Ref<Provider>* out) override {
    if (out == nullptr) return os::E_POINTER;
    *out = nullptr;
    return os::S_OK;
  }
  HResult property_value(std::int32_t property_id, oa::Variant* out) override;
  HResult host_provider(Ref<Provider>* out) override;
  oa::Fragment* fragment() override { return this; }
  oa::FragmentRoot* fragment_root() override { return this; }

  HResult navigate(std::int32_t direction, Ref<Provider>* out) override;
  HResult runtime_id(std::vector<std::int32_t>* out) override {
    if (out == nullptr) return os::E_POINTER;
    out->clear();
    return os::S_OK;
  }
  HResult bounding_rectangle(oa::Bounds* out) override {
    if (out == nullptr) return os::E_POINTER;
    *out = {};
    return os::S_OK;
  }
  HResult embedded_fragment_roots(std::vector<Ref<Provider>>* out) override { return no_fragment_roots(out); }
  // Reports success without moving focus, so a client focusing the window's root leaves the
  // focused view as it is.
  HResult set_focus() override { return os::S_OK; }
  // Hands out a new object instead of this one; both hold the same key and root id and so give the
  // same answers.
  HResult fragment_root_provider(Ref<Provider>* out) override {
    if (out == nullptr) return os::E_POINTER;
    *out = make_root_provider(surface_key_, root_id_);
    return os::S_OK;
  }

  HResult element_provider_from_point(double x, double y, Ref<Provider>* out) override;
  HResult focus(Ref<Provider>* out) override;

 private:
  // The shared pointer keeps the surface alive for the length of the call that looked it up.
  struct Found {
    std::shared_ptr<surface::Surface> surface;
    app_window::RootWindow window;
  };
  // Empty when the surface is gone or no longer has a window with this root id. Callers turn both
  // cases into UIA_E_ELEMENTNOTAVAILABLE.
  std::optional<Found> find() const {
    std::shared_ptr<surface::Surface> surface = surface::surface_for_window(surface_key_);
    if (!surface) return std::nullopt;
    std::optional<app_window::RootWindow> window = a11y::root_window(*surface, root_id_);
    if (!window) return std::nullopt;
    return Found{std::move(surface), std::move(*window)};
  }

  const std::uint64_t surface_key_;
  const std::uint32_t root_id_;
};

// --- Element provider --------------------------------------------------------

HResult ElementProvider::pattern_provider(std::int32_t pattern_id, Ref<Provider>* out) {
  if (out == nullptr) return os::E_POINTER;
  auto found = resolve();
  if (!found) return found.error().hr;
  *out = nullptr;
  const View& v = *found->view;
  const a11y::UiaRole role = a11y::role_of(v);
  // In these bytes 255 in checked or pressed, and 2 in expanded, mean that the view has no such
  // state; the tests below depend on those values.
  const rec::AccessibilityStateBytes& state = a11y::info_of(v).state;
  bool has = false;
  switch (pattern_id) {
    case oa::UIA_InvokePatternId:
      // A view with a checked or pressed state offers Toggle in place of Invoke; a menu item may
      // offer both. With checked 0 and pressed 255, a view that is no menu item fails this test
      // but passes the Toggle one. In either case something must respond: a Press listener or a
      // declared "activate" action.
      has = (role == a11y::kMenuItem || (state.checked == 255 && state.pressed == 255)) &&
            (v.side->event_flags.has(rec::EventKind::Press) || declares(v, "activate"));
      break;
    case oa::UIA_ValuePatternId: has = v.kind == view::ViewKind::Input; break;
    case oa::UIA_RangeValuePatternId: has = a11y::range_value_of(v).has_value(); break;
    case oa::UIA_ScrollPatternId: has = v.kind == view::ViewKind::Scroll; break;
    case oa::UIA_ExpandCollapsePatternId: has = state.expanded != 2; break;
    // An unselected item has 0 here just like a view that cannot be selected, so the role has to
    // decide for it.
    case oa::UIA_SelectionItemPatternId: has = state.selected != 0 || a11y::selectable_item(role); break;
    case oa::UIA_TogglePatternId: has = state.checked != 255 || state.pressed != 255; break;
    default: break;
  }
  // The same object implements the patterns, so the caller gets one more reference to it. An
  // unsupported pattern is a null result with S_OK, not an error.
  if (has) *out = Ref<Provider>::retain(this);
  return os::S_OK;
}

HResult ElementProvider::property_value(std::int32_t property_id, oa::Variant* out) {
  if (out == nullptr) return os::E_POINTER;
  auto found = resolve();
  if (!found) return found.error().hr;
  surface::Surface& surface = *found->surface;
  View& v = *found->view;
  const a11y::UiaRole role = a11y::role_of(v);
  const rec::AccessibilityInfo& info = a11y::info_of(v);
  *out = std::monostate{};
  // The variant starts out empty, and cases with nothing to say leave it so. UI Automation reads
  // an empty value with S_OK as "use the default", which is why unknown ids are not errors either.
  switch (property_id) {
    case oa::UIA_ControlTypePropertyId: *out = a11y::control_type(role); break;
    case oa::UIA_LocalizedControlTypePropertyId:
      if (auto text = a11y::localized_control_type(role, v)) *out = wide(*text);
      break;
    case oa::UIA_NamePropertyId: *out = text_or_empty(a11y::accessible_name(v)); break;
    case oa::UIA_HasKeyboardFocusPropertyId: {
      // Only the focus of the view's own window counts, and it is compared by identity, so a
      // focused descendant does not make this element focused.
      const ViewRef focused = focused_in_window(surface, a11y::root_id_of(surface, v));
      *out = focused.get() == &v;
      break;
    }
    case oa::UIA_IsKeyboardFocusablePropertyId:
      *out = a11y::focusable_role(role) || v.side->event_flags.has(rec::EventKind::Press);
      break;
    case oa::UIA_IsEnabledPropertyId: *out = !is_disabled(v); break;
    case oa::UIA_AutomationIdPropertyId: *out = text_or_empty(info.automation_id); break;
    case oa::UIA_HelpTextPropertyId: *out = text_or_empty(a11y::help_text(v, role)); break;
    case oa::UIA_IsControlElementPropertyId:
    case oa::UIA_IsContentElementPropertyId: *out = true; break;
    // The text_field pointer may be null, so it is tested before it is dereferenced; such a view
    // is reported as no password.
    case oa::UIA_IsPasswordPropertyId: *out = v.text_field != nullptr && text_input::field_secure(*v.text_field); break;
    // Only visibility 1 counts as on screen. This is wider than the test in bounding_rectangle,
    // where only 2 gives an empty rectangle, so an element can be off screen and still have
    // bounds.
    case oa::UIA_IsOffscreenPropertyId: *out = a11y::bounds_of(v).visibility != 1; break;
    case oa::UIA_FrameworkIdPropertyId:
    case oa::UIA_ProviderDescriptionPropertyId: *out = std::u16string(u"qel"); break;
    case oa::UIA_ItemStatusPropertyId:
      if (info.state.busy != 0) *out = std::u16string(u"busy");
      break;
    case oa::UIA_AriaPropertiesPropertyId:
      *out = text_or_empty(a11y::aria_properties(info.state.invalid, info.state.current));
      break;
    case oa::UIA_IsDataValidForFormPropertyId:
      if (info.state.invalid != 0) *out = false;
      break;
    case oa::UIA_ControllerForPropertyId: {
      // When nothing is controlled the property stays empty, so the client is not handed an array
      // of length zero.
      std::vector<Ref<Provider>> controlled = a11y::controller_for(surface_key_, info.controls);
      if (!controlled.empty()) *out = std::move(controlled);
      break;
    }
    case oa::UIA_OrientationPropertyId:
      if (info.orientation == 0) *out = oa::OrientationType_Vertical;
      if (info.orientation == 1) *out = oa::OrientationType_Horizontal;
      break;
    case oa::UIA_LiveSettingPropertyId:
      // The values 1 and 2 are also UI Automation's numbers for polite and assertive, so they pass
      // through unchanged; others leave the property empty.
      if (info.live_region == 1 || info.live_region == 2) *out = static_cast<std::int32_t>(info.live_region);
      break;
    case oa::UIA_LevelPropertyId:
      // The level is unsigned and could exceed a signed 32-bit number. The cap comes before the
      // cast, so 3000000000 becomes 2147483647 instead of a negative level.
      if (role == a11y::kTreeItem && info.level) {
        *out = static_cast<std::int32_t>(std::min<std::uint32_t>(*info.level, std::numeric_limits<std::int32_t>::max()));
      }
      break;
    case oa::UIA_LandmarkTypePropertyId:
      if (role == a11y::kRegion) *out = oa::UIA_CustomLandmarkTypeId;
      if (role == a11y::kNavigation) *out = oa::UIA_NavigationLandmarkTypeId;
      break;
    case oa::UIA_LocalizedLandmarkTypePropertyId:
      if (role == a11y::kRegion) *out = std::u16string(u"region");
      break;
    case oa::UIA_FullDescriptionPropertyId: *out = text_or_empty(info.description); break;
    case oa::UIA_HeadingLevelPropertyId:
      if (role == a11y::kHeading) {
        // UI Automation's heading constants follow HeadingLevel_None one by one, from level 1 to
        // level 9. A missing or zero level is reported as level 1, and anything above 9 as 9:
        // level 3 gives None + 3, level 12 gives None + 9.
        const std::uint32_t level = info.level.value_or(0);
        *out = static_cast<std::int32_t>(oa::HeadingLevel_None + (level == 0 ? 1 : std::min<std::uint32_t>(level, 9)));
      }
      break;
    case oa::UIA_IsDialogPropertyId: *out = role == a11y::kDialog || role == a11y::kAlertDialog; break;
    default: break;
  }
  return os::S_OK;
}

HResult ElementProvider::navigate(std::int32_t direction, Ref<Provider>* out) {
  if (out == nullptr) return os::E_POINTER;
  auto found = resolve();
  if (!found) return found.error().hr;
  *out = nullptr;
  surface::Surface& surface = *found->surface;
  View& v = *found->view;
  const std::uint32_t root = a11y::root_id_of(surface, v);
  View* parent = a11y::exposed_parent(v);
  // A parent shown in another window counts as none, so each window's tree ends at its own root
  // provider and Parent never crosses into another window.
  if (parent != nullptr && a11y::root_id_of(surface, *parent) != root) parent = nullptr;
  std::vector<ViewRef> list;
  switch (direction) {
    case oa::NavigateDirection_Parent:
      *out = parent != nullptr ? make_element_provider(surface_key_, parent->node_id) : make_root_provider(surface_key_, root);
      return os::S_OK;
    case oa::NavigateDirection_FirstChild:
    case oa::NavigateDirection_LastChild:
      a11y::collect_children(v, a11y::flattens(v, a11y::role_of(v)), list);
      // An element without children leaves out null and still returns S_OK, which is how a client
      // learns that the walk ends.
      if (!list.empty()) {
        const ViewRef& pick = direction == oa::NavigateDirection_FirstChild ? list.front() : list.back();
        *out = make_element_provider(surface_key_, pick->node_id);
      }
      return os::S_OK;
    case oa::NavigateDirection_NextSibling:
    case oa::NavigateDirection_PreviousSibling: {
      // Walking from the view finds the neighbour without collecting the
      // whole list; a container that sorts its children needs the list.
      const bool forward = direction == oa::NavigateDirection_NextSibling;
      View* container = parent;
      // A view at the top of its window has no exposed parent, so the search runs inside the
      // window's root view instead.
      if (container == nullptr) {
        const std::optional<app_window::RootWindow> window = a11y::root_window(surface, root);
        if (window) container = window->root.get();
      }
      if (container != nullptr) {
        // At the top level there is no parent element whose role could ask for flattening, hence
        // false.
        const bool flatten = parent != nullptr && a11y::flattens(*parent, a11y::role_of(*parent));
        // The result has two layers. No value means that the walk cannot decide and the list below
        // is needed; a value holding null means that there is no neighbour, which is a final
        // answer.
        if (const std::optional<View*> sibling = a11y::tree_order_sibling(v, *container, flatten, forward)) {
          if (*sibling != nullptr) *out = make_element_provider(surface_key_, (*sibling)->node_id);
          return os::S_OK;
        }
      }
      // The list is built by the same calls that serve first and last child, here and in the root
      // provider, so that stepping through siblings agrees with entering from either end.
      if (parent != nullptr) {
        a11y::collect_children(*parent, a11y::flattens(*parent, a11y::role_of(*parent)), list);
      } else {
        list = a11y::root_children(surface, root);
      }
      // If the view is not in its own parent's list, it has no siblings to report, and out stays
      // null.
      auto it = std::ranges::find_if(list, [&](const ViewRef& c) { return c.get() == &v; });
      if (it == list.end()) return os::S_OK;
      if (direction == oa::NavigateDirection_NextSibling) {
        // Both directions check the bounds before dereferencing: stepping back from begin or
        // reading end would be undefined.
        if (++it != list.end()) *out = make_element_provider(surface_key_, (*it)->node_id);
      } else if (it != list.begin()) {
        *out = make_element_provider(surface_key_, (*std::prev(it))->node_id);
      }
      return os::S_OK;
    }
    default: return os::S_OK;
  }
}

// Turns the view's logical rectangle into physical screen pixels: everything is multiplied by the
// window scale, then the client area's screen origin is added to the position. With scale 1.5 and
// origin (100, 200), a 40 by 10 rectangle at (10, 20) becomes 60 by 15 at (115, 230).
HResult ElementProvider::bounding_rectangle(oa::Bounds* out) {
  if (out == nullptr) return os::E_POINTER;
  auto found = resolve();
  if (!found) return found.error().hr;
  *out = {};
  const a11y::ViewBounds bounds = a11y::bounds_of(*found->view);
  // This visibility, like a window that cannot be found, gives an all-zero rectangle with S_OK,
  // not an error.
  if (bounds.visibility == 2) return os::S_OK;
  const std::optional<app_window::RootWindow> window =
      a11y::root_window(*found->surface, a11y::root_id_of(*found->surface, *found->view));
  if (!window) return os::S_OK;
  const double scale = window->scale;
  const w::Point origin = w::client_to_screen(window->hwnd, {0, 0});
  *out = {bounds.rect.x * scale + origin.x, bounds.rect.y * scale + origin.y, bounds.rect.width * scale,
          bounds.rect.height * scale};
  return os::S_OK;
}

// Chooses among three kinds of focus: text focus for inputs, keyboard focus for views that can
// take it, and accessibility focus for the rest. A disabled element is not refused here, because
// resolve is called without the enabled check.
HResult ElementProvider::set_focus() {
  auto found = resolve();
  if (!found) return found.error().hr;
  surface::Surface& surface = *found->surface;
  View& v = *found->view;
  // A keyboard focus change announces itself (keyboard::announce_focus).
  if (v.kind == view::ViewKind::Input) {
    // The borrow is a temporary that ends with this condition, so the tables are free again when
    // move_focus runs.
    if (v.text_field && surface.window_tables.borrow()->focused_field.get() != &v) {
      text_input::move_focus(surface, &v);
    } else {
      // No text focus moves on this path, for instance because the field already has it, so the
      // event is raised by hand; otherwise the client would hear nothing back.
      raise_focus_changed(surface_key_, v);
    }
  } else if (v.node_id != rec::kRootNode && keyboard::can_take_focus(v)) {
    keyboard::focus_view(surface, v, true);
  } else {
    // Lets a client focus an element that the keyboard cannot reach. RootProvider::focus reports
    // this one only when it finds no focused view or field.
    keyboard::set_accessibility_focus(surface, v);
  }
  return os::S_OK;
}

HResult ElementProvider::fragment_root_provider(Ref<Provider>* out) {
  if (out == nullptr) return os::E_POINTER;
  auto found = resolve();
  if (!found) return found.error().hr;
  *out = make_root_provider(surface_key_, a11y::root_id_of(*found->surface, *found->view));
  return os::S_OK;
}

HResult ElementProvider::invoke() {
  auto found = resolve(true);
  if (!found) return found.error().hr;
  if (!a11y::perform_action(*found->surface, *found->view, "activate", true)) return oa::UIA_E_NOTSUPPORTED;
  // The action has already been sent by now, so a failure to raise the event is ignored and does
  // not change the answer. The provider is built from the node id and does not depend on the view
  // surviving the action.
  if (oa::clients_are_listening()) {
    Ref<Provider> self = make_element_provider(surface_key_, node_);
    (void)oa::raise_automation_event(*self, oa::UIA_Invoke_InvokedEventId);
  }
  return os::S_OK;
}

HResult ElementProvider::value(std::u16string* out) {
  if (out == nullptr) return os::E_POINTER;
  auto found = resolve();
  if (!found) return found.error().hr;
  // A view without a text value reads as an empty string here and as read-only in
  // value_is_read_only, so neither call fails on it.
  const std::optional<a11y::TextValue> text = a11y::text_value_of(*found->view);
  *out = text ? wide(text->text) : std::u16string();
  return os::S_OK;
}

HResult ElementProvider::value_is_read_only(bool* out) {
  if (out == nullptr) return os::E_POINTER;
  auto found = resolve();
  if (!found) return found.error().hr;
  const std::optional<a11y::TextValue> text = a11y::text_value_of(*found->view);
  *out = text ? text->read_only : true;
  return os::S_OK;
}

// Keeps two failures apart: the lookup's own error when the element cannot be resolved, and
// UIA_E_NOTSUPPORTED when it is there but has no range.
os::HrResult<a11y::RangeValue> ElementProvider::range() const {
  auto found = resolve();
  if (!found) return std::unexpected(found.error());
  std::optional<a11y::RangeValue> range = a11y::range_value_of(*found->view);
  if (!range) return os::hr_error(oa::UIA_E_NOTSUPPORTED);
  return *range;
}

HResult ElementProvider::range_is_read_only(bool* out) {
  if (out == nullptr) return os::E_POINTER;
  auto r = range();
  if (!r) return r.error().hr;
  // The range is a copy of the figures without the view, so the view is resolved again to read its
  // actions. One declared direction is enough to make the range writable.
  auto found = resolve();
  if (!found) return found.error().hr;
  *out = !declares(*found->view, "increment") && !declares(*found->view, "decrement");
  return os::S_OK;
}

// Uses the requested value only to pick a direction and sends at most one step. With the range at
// 50 and a request for 80, a single "increment" goes out, and its handler decides where the value
// lands. A client has to read the value back to see the result. The range is read first, so a
// disabled view without one answers "not supported", not "not enabled".
HResult ElementProvider::set_range_value(double value) {
  auto r = range();
  if (!r) return r.error().hr;
  auto found = resolve(true);
  if (!found) return found.error().hr;
  if (!(value > r->value) && !(value < r->value)) return os::S_OK;  // equal, or NaN
  const bool sent = a11y::perform_action(*found->surface, *found->view, value > r->value ? "increment" : "decrement", false);
  return sent ? os::S_OK : oa::UIA_E_ELEMENTNOTENABLED;
}

// Sends the action and writes no state itself; toggle_state goes on giving the old answer until
// the view's own information changes.
HResult ElementProvider::toggle() {
  auto found = resolve(true);
  if (!found) return found.error().hr;
  return a11y::perform_action(*found->surface, *found->view, "activate", true) ? os::S_OK : oa::UIA_E_NOTSUPPORTED;
}

// A view without a toggle state reads as off and does not fail.
HResult ElementProvider::toggle_state(std::int32_t* out) {
  if (out == nullptr) return os::E_POINTER;
  auto found = resolve();
  if (!found) return found.error().hr;
  *out = a11y::toggle_state_of(*found->view).value_or(oa::ToggleState_Off);
  return os::S_OK;
}

HResult ElementProvider::set_expanded(bool expand) {
  auto found = resolve(true);
  if (!found) return found.error().hr;
  const std::uint8_t expanded = a11y::info_of(*found->view).state.expanded;
  // Already in the requested state, so nothing is sent. This matters because the fallback below is
  // a plain "activate", which could close a view that is already open. A value of 2 gives no known
  // state, so the request goes on to the actions.
  if (expanded != 2 && (expanded == 1) == expand) return os::S_OK;
  surface::Surface& surface = *found->surface;
  View& v = *found->view;
  // The specific action is tried first; "activate" is sent only if that one was not, so at most
  // one of them takes effect.
  const bool sent = a11y::perform_action(surface, v, expand ? "expand" : "collapse", false) ||
                    a11y::perform_action(surface, v, "activate", true);
  return sent ? os::S_OK : oa::UIA_E_NOTSUPPORTED;
}

HResult ElementProvider::expand_collapse_state(std::int32_t* out) {
  if (out == nullptr) return os::E_POINTER;
  auto found = resolve();
  if (!found) return found.error().hr;
  *out = a11y::expand_state_of(*found->view);
  return os::S_OK;
}

HResult ElementProvider::set_selected(bool selected) {
  auto found = resolve(true);
  if (!found) return found.error().hr;
  // Selecting and deselecting both send the same "activate", so an item already in the wanted
  // state must be left alone or the request could reverse it.
  if ((a11y::info_of(*found->view).state.selected != 0) == selected) return os::S_OK;
  return a11y::perform_action(*found->surface, *found->view, "activate", true) ? os::S_OK : oa::UIA_E_NOTSUPPORTED;
}

HResult ElementProvider::is_selected(bool* out) {
  if (out == nullptr) return os::E_POINTER;
  auto found = resolve();
  if (!found) return found.error().hr;
  *out = a11y::info_of(*found->view).state.selected != 0;
  return os::S_OK;
}

// Names the nearest exposed parent as the container without looking at its role; with no such
// parent the answer is null.
HResult ElementProvider::selection_container(Ref<Provider>* out) {
  if (out == nullptr) return os::E_POINTER;
  auto found = resolve();
  if (!found) return found.error().hr;
  View* parent = a11y::exposed_parent(*found->view);
  *out = parent != nullptr ? make_element_provider(surface_key_, parent->node_id) : nullptr;
  return os::S_OK;
}

os::HrResult<ElementProvider::ScrollMetrics> ElementProvider::scroll_metrics() const {
  auto found = resolve();
  if (!found) return std::unexpected(found.error());
  const View& v = *found->view;
  // Only views with scroll state get past this line, so each scroll query and command built on
  // these metrics answers UIA_E_NOTSUPPORTED for other views.
  if (!v.scroll) return os::hr_error(oa::UIA_E_NOTSUPPORTED);
  const scroll::Range range = scroll::scroll_range(v);
  ScrollMetrics m{};
  m.offset[0] = v.scroll->offset[0];
  m.offset[1] = v.scroll->offset[1];
  // A negative limit is raised to 0, which the callers read as nothing to scroll on that axis.
  m.largest[0] = std::max(range.max_x, 0.0f);
  m.largest[1] = std::max(range.max_y, 0.0f);
  m.viewport[0] = v.frame.width;
  m.viewport[1] = v.frame.height;
  // Scaled by the zoom so that it can be compared with the viewport: content 400 wide at zoom 2 in
  // a 200 wide view gives 200 / 800, a view size of 25 percent.
  m.content[0] = v.scroll->content_size[0] * v.scroll->zoom_scale;
  m.content[1] = v.scroll->content_size[1] * v.scroll->zoom_scale;
  return m;
}

HResult ElementProvider::read_scroll(double* out, ScrollRead what) const {
  if (out == nullptr) return os::E_POINTER;
  auto m = scroll_metrics();
  if (!m) return m.error().hr;
  const int axis = what == ScrollRead::PercentX || what == ScrollRead::ViewX ? 0 : 1;
  if (what == ScrollRead::PercentX || what == ScrollRead::PercentY) {
    // Written as a negated comparison so that NaN also takes this branch. An axis that cannot
    // scroll reports the NoScroll marker, and the division by zero below is avoided.
    if (!(m->largest[axis] > 0)) {
      *out = oa::UIA_ScrollPatternNoScroll;
    } else {
      // An offset of 150 out of 600 reads as 25. The clamp covers offsets beyond either end, so
      // -30 reads as 0 and 650 as 100, and a NaN reads as 0.
      const double percent = static_cast<double>(m->offset[axis]) / m->largest[axis] * 100;
      *out = std::isnan(percent) ? 0 : std::clamp(percent, 0.0, 100.0);
    }
  } else if (!(m->content[axis] > 0)) {
    *out = 100;
  } else {
    // Content smaller than the view would give more than 100, for example 300 / 200 = 150, so the
    // result is capped: all of it is visible.
    const double size = static_cast<double>(m->viewport[axis]) / m->content[axis] * 100;
    *out = std::isnan(size) ? 100 : std::min(size, 100.0);
  }
  return os::S_OK;
}

HResult ElementProvider::read_scrollable(bool* out, int axis) const {
  if (out == nullptr) return os::E_POINTER;
  auto m = scroll_metrics();
  if (!m) return m.error().hr;
  *out = m->largest[axis] > 0;
  return os::S_OK;
}

HResult ElementProvider::scroll(std::int32_t horizontal_amount, std::int32_t vertical_amount) {
  auto m = scroll_metrics();
  if (!m) return m.error().hr;
  float next[2];
  const std::int32_t amounts[2] = {horizontal_amount, vertical_amount};
  for (int axis = 0; axis < 2; ++axis) {
    const float viewport = m->viewport[axis];
    // A small step is a tenth of the viewport but at least 16: a viewport of 600 moves by 60, one
    // of 100 by 16 and not 10. A large step is the whole viewport.
    const float small = std::max(0.1f * viewport, 16.0f);
    float delta = 0;
    switch (amounts[axis]) {
      case oa::ScrollAmount_LargeDecrement: delta = -viewport; break;
      case oa::ScrollAmount_SmallDecrement: delta = -small; break;
      case oa::ScrollAmount_LargeIncrement: delta = viewport; break;
      case oa::ScrollAmount_SmallIncrement: delta = small; break;
      // Any other amount, including "no amount", leaves this axis where it is, apart from the
      // clamp below.
      default: break;
    }
    // The upper limit is applied last, so an axis that cannot scroll ends at 0 whatever was asked.
    next[axis] = std::min(std::max(m->offset[axis] + delta, 0.0f), m->largest[axis]);
  }
  return scroll_to(next[0], next[1]);
}

HResult ElementProvider::set_scroll_percent(double horizontal, double vertical) {
  auto m = scroll_metrics();
  if (!m) return m.error().hr;
  float next[2];
  const double percents[2] = {horizontal, vertical};
  for (int axis = 0; axis < 2; ++axis) {
    // The marker means "leave this axis alone" and has to be caught before the clamp, which would
    // turn the negative number into 0 and scroll to the start.
    if (percents[axis] == oa::UIA_ScrollPatternNoScroll) {
      next[axis] = m->offset[axis];
    } else {
      // NaN is replaced before clamping, since clamp would pass it through. Then 25 percent of a
      // largest offset of 600 gives 150.
      const double p = std::isnan(percents[axis]) ? 0 : std::clamp(percents[axis], 0.0, 100.0);
      next[axis] = static_cast<float>(p / 100 * m->largest[axis]);
    }
  }
  return scroll_to(next[0], next[1]);
}

HResult ElementProvider::scroll_to(float x, float y) const {
  // The metrics carry no view, so it is resolved again here. The move then goes through the
  // ordinary ScrollTo view command, with both axes in one command.
  auto found = resolve();
  if (!found) return found.error().hr;
  rec::ViewCommand command;
  command.code = static_cast<std::uint8_t>(qel_core::messages::ViewCommandKind::ScrollTo);
  command.args = rec::ViewCommand::ScrollTo{x, y, 0};
  scroll::apply_command(*found->surface, *found->view, command);
  return os::S_OK;
}

// --- Root provider -----------------------------------------------------------

HResult RootProvider::property_value(std::int32_t property_id, oa::Variant* out) {
  if (out == nullptr) return os::E_POINTER;
  // Checked even though the answers are constants, so that a provider for a closed window reports
  // that it is gone. Other properties stay empty, and UI Automation fills them in from the host
  // window.
  if (!find()) return oa::UIA_E_ELEMENTNOTAVAILABLE;
  *out = std::monostate{};
  if (property_id == oa::UIA_FrameworkIdPropertyId || property_id == oa::UIA_ProviderDescriptionPropertyId) {
    *out = std::u16string(u"qel");
  }
  return os::S_OK;
}

// Joins this tree to the window's own provider. UI Automation relies on it to place the root among
// the desktop's windows.
HResult RootProvider::host_provider(Ref<Provider>* out) {
  if (out == nullptr) return os::E_POINTER;
  const std::optional<Found> found = find();
  if (!found) return oa::UIA_E_ELEMENTNOTAVAILABLE;
  auto host = oa::host_provider_from_window(found->window.hwnd);
  if (!host) return host.error().hr;
  *out = std::move(*host);
  return os::S_OK;
}

HResult RootProvider::navigate(std::int32_t direction, Ref<Provider>* out) {
  if (out == nullptr) return os::E_POINTER;
  const std::optional<Found> found = find();
  if (!found) return oa::UIA_E_ELEMENTNOTAVAILABLE;
  *out = nullptr;
  // The root has no parent or siblings of its own to report; UI Automation finds those through the
  // host window.
  if (direction != oa::NavigateDirection_FirstChild && direction != oa::NavigateDirection_LastChild) return os::S_OK;
  const std::vector<ViewRef> children = a11y::root_children(*found->surface, root_id_);
  if (children.empty()) return os::S_OK;
  const ViewRef& pick = direction == oa::NavigateDirection_FirstChild ? children.front() : children.back();
  *out = make_element_provider(surface_key_, pick->node_id);
  return os::S_OK;
}

// The topmost view under a point of the running matrix's space (the
// window's logical pixels): hidden subtrees are not hit, a clipping view
// ends the search in its subtree when the point is outside it.
View* hit_test(View& v, const transform::Mat4& matrix, float x, float y) {
  if (v.suppressed || v.paint_props->hidden || a11y::info_of(v).hidden) return nullptr;
  const std::optional<input::LocalPoint> local = input::map_point_inverse(matrix, x, y);
  // The left and top edges belong to the view, the right and bottom ones do not. Of two views that
  // meet at x = 100, only the right one contains that point. A matrix that gives no inverse point
  // counts as a miss.
  const bool contains = local && local->x >= 0 && local->x < v.frame.width && local->y >= 0 && local->y < v.frame.height;
  // A view that does not clip is still searched on a miss, because its children may extend beyond
  // its frame.
  if (!contains && view::clips(v)) return nullptr;
  const auto& children = v.children();
  // Later children are drawn over earlier ones, so the search runs backwards and the first hit is
  // the topmost. The view itself is considered only after all of its children have missed.
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    if (View* hit = hit_test(**it, transform::mul_mat4(view::placement_in_parent(v, **it), matrix), x, y)) return hit;
  }
  return contains ? &v : nullptr;
}

HResult RootProvider::element_provider_from_point(double x, double y, Ref<Provider>* out) {
  if (out == nullptr) return os::E_POINTER;
  const std::optional<Found> found = find();
  if (!found) return oa::UIA_E_ELEMENTNOTAVAILABLE;
  // Converting NaN or an out-of-range double to an integer is undefined in C++, so NaN becomes 0
  // and the rest is clamped first: 1e12 becomes 2147483647.
  const auto to_i32 = [](double d) -> std::int32_t {
    if (std::isnan(d)) return 0;
    return static_cast<std::int32_t>(std::clamp(std::trunc(d), -2147483648.0, 2147483647.0));
  };
  const w::Point client = w::screen_to_client(found->window.hwnd, {to_i32(x), to_i32(y)});
  // The lower bound keeps a zero scale from causing a division by zero. At scale 1.5, client pixel
  // 300 becomes logical 200.
  const float scale = std::max(found->window.scale, 0.01f);
  View* hit = hit_test(*found->window.root, transform::Mat4{}, static_cast<float>(client.x) / scale,
                       static_cast<float>(client.y) / scale);
  if (hit != nullptr) {
    // The view that was hit may be hidden from clients or only a part of a larger element, so it
    // is mapped to the element that stands for it. If that one is hidden, absent or in another
    // window, the root itself is the answer.
    const a11y::ElementOf element = a11y::element_of(*hit);
    if (!element.hidden && element.element != nullptr &&
        a11y::root_id_of(*found->surface, *element.element) == root_id_) {
      *out = make_element_provider(surface_key_, element.element->node_id);
      return os::S_OK;
    }
  }
  *out = make_root_provider(surface_key_, root_id_);
  return os::S_OK;
}

HResult RootProvider::focus(Ref<Provider>* out) {
  if (out == nullptr) return os::E_POINTER;
  const std::optional<Found> found = find();
  if (!found) return oa::UIA_E_ELEMENTNOTAVAILABLE;
  surface::Surface& surface = *found->surface;
  *out = nullptr;
  // Looks for focus in three places in turn: this window, the surface's other windows, then the
  // accessibility focus. Whatever is found must still belong to this root to be reported.
  ViewRef focused = focused_in_window(surface, root_id_);
  if (!focused) {
    std::vector<std::uint32_t> windows;
    {
      // The window ids are copied out and the borrow ends with this block, because
      // focused_in_window borrows the same tables and may drop an entry during the loop.
      const auto tables = surface.window_tables.borrow();
      for (const auto& [window, v] : tables->focused_views) {
        if (v) windows.push_back(window);
      }
    }
    // Sorting makes the lowest window id win, whatever order the table lists them in.
    std::ranges::sort(windows);
    for (std::uint32_t window : windows) {
      if ((focused = focused_in_window(surface, window))) break;
    }
  }
  // The accessibility focus is kept as a node id that may no longer be mounted; then the lookup
  // finds nothing and the answer is null.
  if (!focused && surface.accessibility_focus) {
    const auto table = surface.mount_table.borrow();
    if (auto it = table->views.find(*surface.accessibility_focus); it != table->views.end()) focused = it->second;
  }
  if (!focused) return os::S_OK;
  const a11y::ElementOf element = a11y::element_of(*focused);
  if (element.hidden || element.element == nullptr) return os::S_OK;
  // Focus that belongs to another window's tree gives null here; that window's own root provider
  // reports it.
  if (a11y::root_id_of(surface, *element.element) != root_id_) return os::S_OK;
  *out = make_element_provider(surface_key_, element.element->node_id);
  return os::S_OK;
}

}  // namespace

// The new object's first reference passes to the returned Ref, so adopt is used where
// pattern_provider needs retain.
Ref<Provider> make_root_provider(std::uint64_t surface_key, std::uint32_t root_id) {
  return Ref<Provider>::adopt(new RootProvider(surface_key, root_id));
}

// The node is not checked here. A provider for an unknown id can be created, and its lookups then
// answer UIA_E_ELEMENTNOTAVAILABLE.
Ref<Provider> make_element_provider(std::uint64_t surface_key, rec::NodeId node) {
  return Ref<Provider>::adopt(new ElementProvider(surface_key, node));
}

// Keeps missing text apart from text of length zero: the first gives an empty variant, the second
// a string.
oa::Variant text_or_empty(const std::optional<std::string>& text) {
  if (!text) return std::monostate{};
  return wide(*text);
}

oa::Variant text_or_empty(const std::shared_ptr<const std::string>& text) {
  if (!text) return std::monostate{};
  return wide(*text);
}

// Either source is enough to disable a view: its own semantics or the state in its accessibility
// information.
bool is_disabled(const View& view) { return view.side->semantics->disabled || a11y::info_of(view).state.disabled != 0; }

// The common gate for element calls: finds the surface, then the mounted view, then checks that
// clients may see it. The result owns both surface and view, so neither can be destroyed while the
// caller works with them.
os::HrResult<Resolved> resolve_element(std::uint64_t surface_key, rec::NodeId node, bool enabled) {
  std::shared_ptr<surface::Surface> surface = surface::surface_for_window(surface_key);
  if (!surface) return os::hr_error(oa::UIA_E_ELEMENTNOTAVAILABLE);
  ViewRef v;
  {
    // The borrow covers only the lookup; the copied reference keeps the view alive once the table
    // is released.
    const auto table = surface->mount_table.borrow();
    if (auto it = table->views.find(node); it != table->views.end()) v = it->second;
  }
  if (!v) return os::hr_error(oa::UIA_E_ELEMENTNOTAVAILABLE);
  const a11y::ElementOf element = a11y::element_of(*v);
  // A view that is represented by another element is no element itself, so a provider for it
  // answers as if it were gone.
  if (element.hidden || element.element != v.get()) return os::hr_error(oa::UIA_E_ELEMENTNOTAVAILABLE);
  // Tested last, so that a hidden or unmounted view is reported as unavailable, never as disabled.
  if (enabled && is_disabled(*v)) return os::hr_error(oa::UIA_E_ELEMENTNOTENABLED);
  return Resolved{std::move(surface), std::move(v)};
}

// Raises the event for the element that stands for the view, which may be a different view. With
// no client listening it returns before doing any of that work, and a hidden view raises nothing.
void raise_focus_changed(std::uint64_t surface_key, View& view) {
  if (!oa::clients_are_listening()) return;
  const a11y::ElementOf element = a11y::element_of(view);
  if (element.hidden || element.element == nullptr) return;
  Ref<Provider> provider = make_element_provider(surface_key, element.element->node_id);
  (void)oa::raise_automation_event(*provider, oa::UIA_AutomationFocusChangedEventId);
}

w::LResult answer_get_object(std::uint64_t surface_key, std::uint32_t root_id, w::Hwnd hwnd, w::WParam wparam,
                             w::LParam lparam) {
  // Object ids are 32-bit, and on 64-bit Windows the upper half of lparam may or may not carry the
  // sign, so only the low half is compared. A result of 0 means that the request was not for UI
  // Automation's root object.
  if (static_cast<std::int32_t>(lparam) != oa::UiaRootObjectId) return 0;
  return oa::return_raw_element_provider(hwnd, wparam, lparam, make_root_provider(surface_key, root_id));
}

}  // namespace qel_platform_windows::uia
