// The instance update pass: the component phase empties the queue of
// instances to update, last queued first. Each instance is taken out of the
// table while it updates (code that runs inside finds no record under its
// host) and put back afterwards, replacing whatever was stored there
// meanwhile.
//
// A component object builds its view once, under the owners found up the
// element tree; afterwards an update only hands changed props on to its root
// component. An instance without object mounts an empty view, a host object
// renders its row's view under a new owner. A component object whose view
// was never built and whose scope is gone waits until its element is
// attached again (`deferred_instances`).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "qel_core/components/instances/component_state.h"

namespace qel_core::components::inline instances {

inline constexpr std::string_view kListRowName = "a list row";
inline constexpr std::string_view kFailedFormat = "{} failed: {}";

// What an update leaves to run once the record is back in the table.
using InstanceFollowUp = std::move_only_function<void()>;

InstanceFollowUp run_instance_update(ComponentState& state, NodeId host, ComponentInstance& instance);

// Given props merged over an element's own (its attributes stay its own);
// a copy of the own props without given ones.
ElementProps props_with_given(const ElementProps& own, const ElementProps* given);
// The props the instance's root element shows: its own (the saved state
// of an element with reactive inputs, else the root row's), with the given
// props, when it has any, merged over them. False when the root is no
// element of the host (a root component, no root row).
bool root_shown_props(const ComponentInstance& instance, NodeId host, const ElementProps* given, ElementProps& out);
// What the instance lays over its root element's own props: its given
// props with the application's host props composed over them
// (`compose_target_props`); none
// without either.
std::unique_ptr<ElementProps> host_overlay(const ComponentInstance& instance);
// The overlay of the instance at `host` with those of the hosts whose root
// it is (through chained root components) laid over it, the outermost
// host's winning where it says something; none when no host of the chain
// has props.
std::unique_ptr<ElementProps> chained_host_overlay(const ComponentState& state, NodeId host,
                                                   const ComponentInstance& instance);
// Lays the instance's chained overlay over its root element's own props: the
// change from what the element showed with the overlay applied last to the
// merge with the current one is sent, and the current one is remembered
// as applied.
void apply_given_props(ComponentState& state, NodeId host, ComponentInstance& instance);

// The style entries a component's host takes from where it is used: the
// instance's host class record, else that of the nearest parent view that
// has one; none without.
const style::StyleEntries* host_class_entries(const ComponentState& state, const ComponentInstance& instance);
// Replaces the host class entries of the instance at `host` (none when
// `entries` is empty) and queues it when they change, so that its root
// element shows them after its own.
void set_host_class_entries(ComponentState& state, NodeId host, style::StyleEntries entries);
// The host element's style with the host class entries after its own; the
// entries last applied are the instance's `root_attributes`, and a change
// sends one attributes command. False when the root is no element of the
// host.
bool refresh_host_style(ComponentState& state, NodeId host, ComponentInstance& instance);

// The owner of a registered modal root's scope, which component views
// inside the modal are built under when nothing above them owns them: the
// kept one while it is live, else a new root owner (made under no owner)
// providing the modal's host context, which replaces it. Scopes of modals
// that are gone are disposed on the way.
reactive::OptionalHandle modal_scope_owner(ComponentState& state, NodeId modal);
// Disposes the modal's scope, when it has one.
void drop_modal_scope(ComponentState& state, NodeId modal);

// Runs the queue until it is empty; answers whether it updated anything.
bool run_queued_instances(ComponentState& state);

// Queues again every deferred instance whose element is attached now;
// answers whether it queued one.
bool retry_deferred_instances(ComponentState& state);

// Whether the host maps to an element whose parent links reach the root.
bool element_attached(const ComponentState& state, NodeId host);

// Mounts the view as the instance's root, inside an owner batch on the
// instance's update owner when it has one.
void mount_under_update_owner(ComponentState& state, NodeId host, ComponentInstance& instance, ElementBuilder view);

// A failure of a task or closure of the component hosted by `owner_tag`:
// written into the nearest error boundary above the component's owner, else
// logged as "{name} failed: {message}".
void run_in_instance(ComponentState& state, uint32_t owner_tag, std::string message);
void run_in_instance(ComponentState& state, NodeId host, InstanceFollowUp action);

// The host of the component that owns `owner`: walking up from `owner`
// through its ancestors, the first whose scope is a live instance's owner.
// None for an absent or detached owner, a dead one, or when no ancestor
// belongs to a component.
std::optional<NodeId> find_owner_instance(ComponentState& state, reactive::OptionalHandle owner);

}  // namespace qel_core::components::instances
