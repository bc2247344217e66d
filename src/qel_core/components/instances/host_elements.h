// Host elements: the filter in front of the dispatcher for commands aimed
// at elements that are not plain elements.
//
// The host of a component instance owns what its element shows: the
// children the application puts into it go to the instance (and from there
// to where its view places them), listening on it reaches the element that
// shows it, its inline style is rebuilt over the component's own
// declarations, and a few props (accessibility, `testID`, `tooltip`,
// `focusable`, its classes) are kept by the instance. A slot target keeps
// the application's props and listeners in its slot record; an element put
// into a component's named slot refreshes that slot when its children
// change; the application node's keymap and app-level events are served
// here. The filter answers apply (the command as it came or rewritten),
// handled, or failed with a TreeError.
//
// While no component is mounted the op batch sends only the application
// node's keymap and its listening for back presses, key commands and back
// progress through the filter; once one is, every command it serves (style,
// prop, listening, insert, remove, release: `commands::reaches_host_filter`),
// and each step begins with an emptiness test and one hash lookup. Engine
// thread only.
#pragma once

#include <string_view>

#include "qel_core/commands/host_filter.h"
#include "qel_core/components/instances/component_state.h"

namespace qel_core::components::inline instances {

inline constexpr std::string_view kNoSlotFormat = "the component has no slot `{}`";
// The instance that shows a host is gone while its style is rebuilt.
inline constexpr std::string_view kShowingHostMessage = "a host";

// The command is the filter's to edit or consume: an `Apply` outcome
// without a replacement applies it as it is now.
commands::HostOpOutcome apply_host_op(ComponentState& state, messages::OpRecord& command);

// Whether `apply_host_op` passes the command as it came: a style of an
// element that hosts no instance, an insertion into a parent that is no
// host, slotted parent or registered slot target. Only those two kinds are
// answered; false for any other.
bool host_op_passes(const ComponentState& state, const messages::OpRecord& command);

// Queues the host's children signal for a refresh, once, when it has one.
void queue_children_signal(ComponentState& state, NodeId host);

// The filter as the op batch asks it: engaged while a component host
// exists.
class HostElementFilter final : public commands::HostFilter {
 public:
  explicit HostElementFilter(ComponentState& state) : state_(&state) {}
  bool engaged() const override { return !state_->instances.empty(); }
  commands::HostOpOutcome filter(messages::OpRecord& command) override { return apply_host_op(*state_, command); }
  bool passes(const messages::OpRecord& command) const override { return host_op_passes(*state_, command); }

 private:
  ComponentState* state_;
};

}  // namespace qel_core::components::instances
