// The automation providers of the views: the root provider that each
// window answers WM_GETOBJECT with, and the element providers below it.
//
// Providers hold keys, never views: a root provider its surface's key and
// a root id (1 the main window, else a further window's id), an element
// provider its surface's key and the node id of its view. Every call finds
// the surface and the view again (the UI thread's tables; another thread
// finds nothing), so a provider keeps nothing alive, and one whose view is
// gone, no longer shown, or no longer its own element (absorbed into a
// flattening ancestor) answers UIA_E_ELEMENTNOTAVAILABLE. Nothing is
// cached: each answer that returns a provider makes a new one.
//
// Roles, names, children and values come from the accessibility model
// (model.h); actions reach the script as onAccessibilityAction or onPress.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "os/accessibility/provider.h"
#include "os/ref.h"
#include "os/status.h"
#include "qel_core/records/node_id.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::uia {

// ProviderOptions_ServerSideProvider | ProviderOptions_UseComThreading.
inline constexpr std::uint32_t kProviderOptions = 34;

os::Ref<os::accessibility::Provider> make_root_provider(std::uint64_t surface_key, std::uint32_t root_id);
os::Ref<os::accessibility::Provider> make_element_provider(std::uint64_t surface_key, qel_core::records::NodeId node);

// The view a provider names, or UIA_E_ELEMENTNOTAVAILABLE; with
// `enabled`, UIA_E_ELEMENTNOTENABLED for a disabled view.
struct Resolved {
  std::shared_ptr<surface::Surface> surface;
  view::ViewRef view;
};
os::HrResult<Resolved> resolve_element(std::uint64_t surface_key, qel_core::records::NodeId node, bool enabled = false);

// A property value of text: empty without one.
os::accessibility::Variant text_or_empty(const std::optional<std::string>& text);
os::accessibility::Variant text_or_empty(const std::shared_ptr<const std::string>& text);

// Whether the view is disabled for actions (its accessibility state or its
// semantics).
bool is_disabled(const view::View& view);

// Raises the focus-changed event on the element that stands for the view,
// while a client listens.
void raise_focus_changed(std::uint64_t surface_key, view::View& view);

// The answer of an app window to WM_GETOBJECT: the root provider of the
// window (`root_id`) for UiaRootObjectId, else 0.
os::window::LResult answer_get_object(std::uint64_t surface_key, std::uint32_t root_id, os::window::Hwnd hwnd,
                                      os::window::WParam wparam, os::window::LParam lparam);

}  // namespace qel_platform_windows::uia
