// What the surface asks of the automation providers: the element that
// stands for a view, the focus-changed event and the events of a batch's
// accessibility changes.
//
// The automation providers answer by default (`provider_events`); a test
// may install its own `AutomationEvents` for the UI thread. Callers ask
// only while a client listens
// (`os::accessibility::clients_are_listening`), so that nothing of this
// runs for nobody.
#pragma once

#include <cstdint>
#include <span>

#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::surface {

class Surface;

class AutomationEvents {
 public:
  virtual ~AutomationEvents() = default;
  // The view that is the automation element standing for `view` (itself
  // or an ancestor, such as the button around a focused text); null when
  // none stands for it or that element is hidden.
  virtual view::View* element_of(view::View& view) = 0;
  // Raises the focus-changed event on the element of (surface key, node).
  virtual void raise_focus_changed(std::uint64_t surface_key, view::View& element) = 0;
  // The views of a batch whose accessible properties may have changed,
  // sorted by identity without duplicates: their snapshots are compared
  // and the property, notification and structure events raised.
  // `relevant_update` says that the batch created, inserted, removed or
  // released views, which invalidates the windows' children.
  virtual void raise_view_changes(Surface& surface, std::span<const view::ViewRef> views, bool relevant_update) = 0;
  // The surface's first batch since clients started (`listening`) or
  // stopped listening, before its updates apply: what the clients are
  // compared against is taken now, or let go.
  virtual void listening_changed(Surface& surface, bool listening) {
    (void)surface;
    (void)listening;
  }
};

// The UI thread's provider side: the one installed, else the automation
// providers' own (`provider_events`).
AutomationEvents* automation_events();
// Installs (null: back to the providers' own) the UI thread's provider
// side; the caller keeps it alive while installed.
void set_automation_events(AutomationEvents* events);
// The automation providers' side (accessibility/surface_events.cpp): the
// model's elements, focus-changed on the element's provider, the views'
// snapshots compared into property-changed events and announcements
// (accessibility/snapshot.h), and children invalidated on every window's
// root after a batch that created, inserted, removed or released views or
// changed a view's role.
AutomationEvents& provider_events();

}  // namespace qel_platform_windows::surface
