// The providers' side of the surface's automation events (surface/
// automation_events.h), used while nothing else is installed: elements come
// from the accessibility model, focus changes are raised on the element's
// provider, the changed views' snapshots are compared into property events
// and announcements, and a batch that created, inserted, removed or
// released views, or changed a view's role, invalidates the children of
// every window's root.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "os/accessibility/accessibility.h"
#include "os/accessibility/accessibility_values.h"
#include "qel_core/records/node_id.h"
#include "qel_platform_windows/accessibility/model.h"
#include "qel_platform_windows/accessibility/providers.h"
#include "qel_platform_windows/accessibility/snapshot.h"
#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/surface/automation_events.h"
#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::surface {
namespace {

namespace oa = os::accessibility;
namespace a11y = accessibility;

// The changed views and the elements whose names hold their content: a
// text or image inside a button changes the button's name.
std::vector<view::ViewRef> with_named_containers(std::span<const view::ViewRef> views) {
  std::vector<view::ViewRef> out(views.begin(), views.end());
  for (const view::ViewRef& v : views) {
    if (v->parent() == nullptr) continue;
    const a11y::ElementOf container = a11y::element_of(*v->parent());
    if (container.hidden || container.element == nullptr) continue;
    if (a11y::flattens(*container.element, a11y::role_of(*container.element))) out.emplace_back(container.element);
  }
  if (out.size() == views.size()) return out;
  std::ranges::sort(out, std::less<>{}, [](const view::ViewRef& v) { return v.get(); });
  const auto [first, last] = std::ranges::unique(out, {}, [](const view::ViewRef& v) { return v.get(); });
  out.erase(first, last);
  return out;
}

class ProviderEvents final : public AutomationEvents {
 public:
  view::View* element_of(view::View& view) override {
    const a11y::ElementOf element = a11y::element_of(view);
    return element.hidden ? nullptr : element.element;
  }

  void raise_focus_changed(std::uint64_t surface_key, view::View& element) override {
    uia::raise_focus_changed(surface_key, element);
  }

  void listening_changed(Surface& surface, bool listening) override {
    if (listening) {
      a11y::take_snapshots(surface);
    } else {
      a11y::forget_snapshots(surface);
    }
  }

  void raise_view_changes(Surface& surface, std::span<const view::ViewRef> views, bool relevant_update) override {
    const bool role_changed = a11y::raise_changes(surface, with_named_containers(views));
    if (!relevant_update && !role_changed) return;
    std::vector<std::uint32_t> roots{qel_core::records::kRootNode};
    {
      const auto windows = surface.app_windows.borrow();
      for (const auto& window : *windows) {
        if (window && !window->closed) roots.push_back(window->window_id);
      }
    }
    for (const std::uint32_t root : roots) {
      const os::Ref<oa::Provider> provider = uia::make_root_provider(surface.key, root);
      const std::array<std::int32_t, 2> runtime_id{oa::UiaAppendRuntimeId, static_cast<std::int32_t>(root)};
      (void)oa::raise_structure_changed(*provider, oa::StructureChangeType_ChildrenInvalidated, runtime_id);
    }
  }
};

}  // namespace

AutomationEvents& provider_events() {
  static ProviderEvents events;
  return events;
}

}  // namespace qel_platform_windows::surface
