// The automation core: an in-process stand-in for the system's side of
// accessibility. A window answers WM_GETOBJECT for UiaRootObjectId with its
// root provider (return_raw_element_provider); clients ask that root and the
// providers below it for properties, patterns and navigation
// (os/accessibility/testing.h has the test client); the application raises
// events on its providers, which the core records for the clients.
//
// Nothing happens while no client listens: callers check
// clients_are_listening (one relaxed load) before they build event values,
// and a raise then answers S_OK and records nothing. No client of the
// desktop exists on these machines; a test client listens while it lives,
// and a test switch makes the core answer as if one did.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "os/accessibility/provider.h"
#include "os/status.h"
#include "os/window/types.h"

namespace os::accessibility {

bool clients_are_listening();

// The answer to WM_GETOBJECT: for the object id UiaRootObjectId (lParam's
// low 32 bits, as the message carries it) a value that the client that sent
// the message turns back into `provider`; 0 (no object) for a null provider,
// any other object id or a handle that is not a window. The window's
// procedure returns the value as is. wParam is not used.
window::LResult return_raw_element_provider(window::Hwnd hwnd, window::WParam wparam, window::LParam lparam,
                                            Ref<Provider> provider);

// The provider the core keeps for a window, which a root provider gives as
// its host: name (30005) the window's text, control type (30003) window
// (50032), bounding rectangle the window rectangle in screen pixels; it has
// no other properties, no patterns and no children. Read at each call, on
// the window's thread; UIA_E_ELEMENTNOTAVAILABLE once the window is gone.
// E_INVALIDARG for a handle that is not a window.
HrResult<Ref<Provider>> host_provider_from_window(window::Hwnd hwnd);

// The raises read the provider's runtime id (its Fragment facet; none
// without one) on the calling thread, the provider's, and record the event
// with it for the clients. A failed runtime id read is answered and nothing
// is recorded. While no client listens: S_OK and nothing read or recorded.
HResult raise_automation_event(Provider& provider, int32_t event_id);
HResult raise_property_changed(Provider& provider, int32_t property_id, Variant old_value, Variant new_value);
// `runtime_id`: the element whose structure changed (a root's own id, for
// one with an empty runtime id).
HResult raise_structure_changed(Provider& provider, int32_t change_type, std::span<const int32_t> runtime_id);
// NotificationKind_* and NotificationProcessing_*; the text to speak and an
// id that groups notifications of one kind of activity.
HResult raise_notification(Provider& provider, int32_t kind, int32_t processing, std::u16string_view text,
                           std::u16string_view activity_id);

}  // namespace os::accessibility

namespace os::accessibility::testing {

// On: clients_are_listening answers true as if a client listened; off: only
// live test clients count.
void set_clients_listening(bool listening);

}  // namespace os::accessibility::testing
