// The providers' side of the surface's automation events (surface/
// automation_events.h), used while nothing else is installed: elements come
// from the accessibility model, focus changes are raised on the element's
// provider, and a batch that created, inserted, removed or released views
// invalidates the children of every window's root.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "os/accessibility/accessibility.h"
#include "os/accessibility/accessibility_values.h"
#include "qel_core/records/node_id.h"
#include "qel_platform_windows/accessibility/model.h"
#include "qel_platform_windows/accessibility/providers.h"
#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/surface/automation_events.h"
#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::surface {
namespace {

namespace oa = os::accessibility;

class ProviderEvents final : public AutomationEvents {
 public:
  view::View* element_of(view::View& view) override {
    const accessibility::ElementOf element = accessibility::element_of(view);
    return element.hidden ? nullptr : element.element;
  }

  void raise_focus_changed(std::uint64_t surface_key, view::View& element) override {
    uia::raise_focus_changed(surface_key, element);
  }

  void raise_view_changes(Surface& surface, std::span<const view::ViewRef> views, bool relevant_update) override {
    (void)views;
    if (!relevant_update) return;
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
