/*
 * Gives desktop engines one element under the root whose view shows a changing list of window
 * nodes. The installer creates the element, gives the new instance its node, mounts it, inserts
 * the element under the root and then runs the pending updates. The view is built once and holds a
 * single dynamic child; that child reads the list from a signal the instance owns a handle to, so
 * the windows can change without the view being built again.
 */
#include "qel_core/services/desktop.h"

#include <utility>

#include <fmt/format.h>

#include "qel_core/components/flow/flow.h"
#include "qel_core/components/instances/payload.h"
#include "qel_core/components/instances/update_passes.h"
#include "qel_core/state/core_state.h"
#include "qel_util/log.h"

namespace qel_core::services {

namespace c = qel_core::components;
namespace r = reactive;

namespace {

// One child per listed window, each its window's own element.
components::RenderResult window_children(r::ReactiveHandle windows) {
  // Reading the signal inside the render function is what ties the children to the list. A failed
  // read becomes the render's error instead of an empty list.
  auto list = r::get<OpenedWindowList>(windows, "a signal");
  if (!list) return std::unexpected(std::move(list.error()));
  std::vector<c::ElementBuilder> children;
  children.reserve(list->size());
  for (records::NodeId node : *list) {
    c::ElementBuilder child;
    child.payload = c::SingleChildPayload{node};
    children.push_back(std::move(child));
  }
  return children;
}

}  // namespace

OpenedWindowsHost::OpenedWindowsHost()
    : LibraryComponent(kWindowsHostTypeName),
      windows_(r::create_signal(r::make_value<OpenedWindowList>(), r::Equality::Always, nullptr)) {}

// The node is also stored in the view state, which the view is built from, so this has to run
// before the first call of view().
void OpenedWindowsHost::init(records::NodeId node) {
  node_ = node;
  view_state_.instance_id = node;
}

std::expected<void, std::string> OpenedWindowsHost::set_prop(std::string_view name, const messages::PropValue&) {
  return unknown_prop(name);
}

void OpenedWindowsHost::set_props(r::ValueRef props) {
  // The cast gives null for a record of another type, and nothing is then applied or logged.
  if (r::value_as<OpenedWindowsHostProps>(props) == nullptr) return;
  // The record has no fields: applying it only opens and flushes the batch
  // in the instance's owner.
  apply_props(r::kScriptLogTarget, [] {});
}

std::optional<c::ElementBuilder> OpenedWindowsHost::view() {
  // The closures capture a copy of the handle and not the instance, because the inner one is kept
  // by the dynamic child and runs after this call has returned.
  const r::ReactiveHandle windows = windows_;
  return components::build_view<std::optional<c::ElementBuilder>>(view_state_, [windows](uint32_t) {
    c::ElementBuilder root;
    root.element_kind = c::element_kind::kView;
    // The list is read in a nested dynamic child because this builder runs only once: a list read
    // directly here would stay as it was at that moment.
    root.children.push_back(components::make_builder(
        components::Dynamic{components::make_render([windows] { return window_children(windows); })}));
    return std::optional<c::ElementBuilder>(std::move(root));
  });
}

const c::ComponentEntry& windows_host_entry() {
  // Built on the first call and kept for the rest of the program, so the returned reference stays
  // valid.
  static const c::ComponentEntry entry = [] {
    auto record = std::make_shared<c::ComponentTypeRecord>();
    record->type_name = std::string(kWindowsHostTypeName);
    return c::ComponentEntry{
        .type_id = r::type_id<OpenedWindowsHost>(),
        .type_name = std::string(kWindowsHostTypeName),
        .record = std::move(record),
        .make = [] { return std::unique_ptr<c::ComponentObject>(new OpenedWindowsHost()); },
    };
  }();
  return entry;
}

void install_windows_host(qel_core::state::CoreState& core) {
  // Has to come before the instance is made: its constructor creates the signal and the owner on
  // whichever runtime is current.
  r::RuntimeScope scope(*core.reactive_runtime);
  if (!core.reactive_runtime->ambient.environment_present) return;
  const ambient::PlatformOs platform = core.environment.os;
  if (platform != ambient::PlatformOs::Macos && platform != ambient::PlatformOs::Windows &&
      platform != ambient::PlatformOs::Linux) {
    return;
  }
  c::ComponentState& components = core.components;
  // The checks above come first so that an engine without a host keeps its node numbering
  // unchanged.
  const records::NodeId id = components.take_node_id();
  const auto made = components.send({messages::CreateElement{id, c::element_kind::kView}});
  if (!made) {
    QEL_ERROR(r::kScriptLogTarget, kHostNotMade, commands::to_string(made.error()));
    return;
  }
  const c::ComponentEntry& entry = windows_host_entry();
  std::unique_ptr<c::ComponentObject> object = entry.make();
  // The cast holds because this entry's factory makes exactly this type. The node must be set now,
  // since mounting takes the object away and builds its view.
  static_cast<OpenedWindowsHost&>(*object).init(id);
  c::mount_component(components, id, entry.record, std::move(object));
  const auto inserted = components.send({messages::InsertChild{0, records::kNoNode, records::kRootNode, id}});
  if (!inserted) {
    QEL_ERROR(r::kScriptLogTarget, kHostNotMade, commands::to_string(inserted.error()));
    return;
  }
  (void)c::run_pending_updates(components);
}

}  // namespace qel_core::services
