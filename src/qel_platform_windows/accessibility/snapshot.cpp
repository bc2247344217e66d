#include "qel_platform_windows/accessibility/snapshot.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "os/accessibility/accessibility.h"
#include "os/accessibility/accessibility_values.h"
#include "qel_core/records/accessibility_info.h"
#include "qel_platform_windows/accessibility/model.h"
#include "qel_platform_windows/accessibility/providers.h"
#include "qel_platform_windows/mount/mount_state.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_util/utf.h"

namespace qel_platform_windows::accessibility {

namespace oa = os::accessibility;
namespace providers = qel_platform_windows::uia;
namespace rec = qel_core::records;
using view::AccessibilitySnapshot;
using view::View;

namespace {

bool same_text(const std::shared_ptr<const std::string>& a, const std::shared_ptr<const std::string>& b) {
  if (!a || !b) return !a && !b;
  return *a == *b;
}

// Roles 0 to 36 (elements) are one class, hidden and transparent one each:
// within a class the element's properties are compared.
int role_class(UiaRole role) { return role < kHidden ? 0 : role; }

// What a view says when it is announced: a text's own text, else its label
// or the text of the static content below it.
std::string spoken_text(View& view) {
  if (view.text && view.text->params) return std::string(plain_text(view));
  if (const auto& label = label_of(view)) return *label;
  std::string out;
  content_text(out, view);
  return out;
}

// The property-changed events of one element, in their fixed order.
void raise_properties(std::uint64_t surface_key, View& view, const AccessibilitySnapshot& old,
                      const AccessibilitySnapshot& now) {
  const os::Ref<oa::Provider> provider = providers::make_element_provider(surface_key, view.node_id);
  const auto raise = [&](std::int32_t property, oa::Variant before, oa::Variant after) {
    (void)oa::raise_property_changed(*provider, property, std::move(before), std::move(after));
  };
  if (old.name != now.name) {
    raise(oa::UIA_NamePropertyId, providers::text_or_empty(old.name), providers::text_or_empty(now.name));
  }
  if (old.help_text != now.help_text) {
    raise(oa::UIA_HelpTextPropertyId, providers::text_or_empty(old.help_text),
          providers::text_or_empty(now.help_text));
  }
  if (!same_text(old.description, now.description)) {
    raise(oa::UIA_FullDescriptionPropertyId, providers::text_or_empty(old.description),
          providers::text_or_empty(now.description));
  }
  if (old.enabled != now.enabled) raise(oa::UIA_IsEnabledPropertyId, old.enabled, now.enabled);
  const std::int32_t old_toggle = old.toggle_state.value_or(oa::ToggleState_Off);
  const std::int32_t new_toggle = now.toggle_state.value_or(oa::ToggleState_Off);
  if (old_toggle != new_toggle) raise(oa::UIA_ToggleToggleStatePropertyId, old_toggle, new_toggle);
  if (old.expand_state != now.expand_state) {
    raise(oa::UIA_ExpandCollapseExpandCollapseStatePropertyId, old.expand_state, now.expand_state);
  }
  if (old.selected != now.selected) {
    raise(oa::UIA_SelectionItemIsSelectedPropertyId, old.selected, now.selected);
    if (now.selected) (void)oa::raise_automation_event(*provider, oa::UIA_SelectionItem_ElementSelectedEventId);
  }
  if (old.busy != now.busy) {
    const auto status = [](bool busy) { return std::u16string(busy ? u"busy" : u""); };
    raise(oa::UIA_ItemStatusPropertyId, status(old.busy), status(now.busy));
  }
  if (old.invalid != now.invalid) raise(oa::UIA_IsDataValidForFormPropertyId, !old.invalid, !now.invalid);
  if (now.range_value && old.range_value != now.range_value) {
    raise(oa::UIA_RangeValueValuePropertyId,
          old.range_value ? oa::Variant(*old.range_value) : oa::Variant(std::monostate{}), *now.range_value);
  }
  if (old.controls != now.controls) {
    std::vector<os::Ref<oa::Provider>> controlled = controller_for(surface_key, now.controls);
    raise(oa::UIA_ControllerForPropertyId, std::monostate{},
          controlled.empty() ? oa::Variant(std::monostate{}) : oa::Variant(std::move(controlled)));
  }
}

// A view that just became an alert speaks its text at once; a text that
// changed inside a live region speaks it as the region asks.
void announce_changes(surface::Surface& surface, View& view, const AccessibilitySnapshot* old,
                      const AccessibilitySnapshot& now) {
  if (now.role == kAlert && (old == nullptr || old->role != kAlert)) {
    const std::string text = spoken_text(view);
    if (!text.empty()) announce(surface, &view, text, true);
  }
  if (!now.text_hash || (old != nullptr && old->text_hash == now.text_hash)) return;
  for (View* v = &view; v != nullptr; v = v->parent()) {
    const std::uint8_t live = info_of(*v).live_region;
    if (live == 0) continue;
    const std::string_view text = plain_text(view);
    if (!text.empty()) announce(surface, &view, text, live == 2);
    return;
  }
}

template <class Each>
void for_each_view(surface::Surface& surface, Each each) {
  std::vector<view::ViewRef> views;
  {
    const auto table = surface.mount_table.borrow();
    views.reserve(table->views.size());
    for (const auto& [node, v] : table->views) {
      if (v) views.push_back(v);
    }
  }
  for (const view::ViewRef& v : views) each(*v);
}

}  // namespace

std::optional<std::int32_t> toggle_state_of(const View& view) {
  const rec::AccessibilityStateBytes& state = info_of(view).state;
  const std::uint8_t value = state.checked != 255 ? state.checked : state.pressed;
  if (value == 255) return std::nullopt;
  return value == 1 ? oa::ToggleState_On : value == 2 ? oa::ToggleState_Indeterminate : oa::ToggleState_Off;
}

std::int32_t expand_state_of(const View& view) {
  const std::uint8_t expanded = info_of(view).state.expanded;
  return expanded == 0   ? oa::ExpandCollapseState_Collapsed
         : expanded == 1 ? oa::ExpandCollapseState_Expanded
                         : oa::ExpandCollapseState_LeafNode;
}

AccessibilitySnapshot snapshot_of(View& view) {
  const rec::AccessibilityInfo& info = info_of(view);
  AccessibilitySnapshot s;
  s.role = role_of(view);
  s.name = accessible_name(view);
  s.help_text = help_text(view, s.role);
  s.description = info.description;
  s.enabled = !providers::is_disabled(view);
  s.selected = info.state.selected != 0;
  s.busy = info.state.busy != 0;
  s.invalid = info.state.invalid != 0;
  s.expand_state = expand_state_of(view);
  s.toggle_state = toggle_state_of(view);
  if (const std::optional<RangeValue> range = range_value_of(view)) s.range_value = range->value;
  s.controls = info.controls;
  if (view.text && view.text->params) s.text_hash = std::hash<std::string_view>{}(plain_text(view));
  return s;
}

std::vector<os::Ref<oa::Provider>> controller_for(std::uint64_t surface_key, std::span<const rec::NodeId> ids) {
  std::vector<os::Ref<oa::Provider>> out;
  for (const rec::NodeId id : ids) {
    if (providers::resolve_element(surface_key, id)) out.push_back(providers::make_element_provider(surface_key, id));
  }
  return out;
}

void announce(surface::Surface& surface, View* view, std::string_view text, bool assertive) {
  if (!oa::clients_are_listening()) return;
  os::Ref<oa::Provider> provider;
  std::u16string_view activity = u"qel.announce";
  if (view != nullptr) {
    const ElementOf element = element_of(*view);
    if (element.hidden || element.element == nullptr) return;
    provider = providers::make_element_provider(surface.key, element.element->node_id);
    activity = u"qel.live";
  } else {
    provider = providers::make_root_provider(surface.key, rec::kRootNode);
  }
  const std::int32_t processing =
      assertive ? oa::NotificationProcessing_ImportantMostRecent : oa::NotificationProcessing_MostRecent;
  (void)oa::raise_notification(*provider, oa::NotificationKind_Other, processing,
                               qel_util::utf::utf8_to_utf16_lossy(text), activity);
}

void take_snapshots(surface::Surface& surface) {
  for_each_view(surface,
                [](View& v) { set_side(v, &view::ViewSideRecord::accessibility_snapshot, std::make_unique<AccessibilitySnapshot>(snapshot_of(v))); });
}

void forget_snapshots(surface::Surface& surface) {
  for_each_view(surface, [](View& v) { set_side(v, &view::ViewSideRecord::accessibility_snapshot, nullptr); });
}

bool raise_changes(surface::Surface& surface, std::span<const view::ViewRef> views) {
  bool role_changed = false;
  for (const view::ViewRef& ref : views) {
    View& v = *ref;
    std::unique_ptr<AccessibilitySnapshot> old =
        std::exchange(v.side.edit().accessibility_snapshot, std::make_unique<AccessibilitySnapshot>(snapshot_of(v)));
    const AccessibilitySnapshot& now = *v.side->accessibility_snapshot;
    if (old && old->role != now.role) role_changed = true;
    const ElementOf element = element_of(v);
    const bool own = !element.hidden && element.element == &v;
    if (old && own && role_class(old->role) == role_class(now.role)) raise_properties(surface.key, v, *old, now);
    announce_changes(surface, v, old.get(), now);
  }
  return role_changed;
}

}  // namespace qel_platform_windows::accessibility
