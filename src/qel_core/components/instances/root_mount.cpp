/*
 * Applies the builder a view returned to the component's host and keeps the resulting row for the
 * next run. mount_view_root picks the route: a root component with a node id of its own, a list on
 * the host, the host itself, or a view around the root. The component and element routes then
 * share one order: save the children placement, reset the instance, reuse or dispose the previous
 * row, call update_row, and hand the saved placement to publish_children_placed. Saving must come
 * before the reset, which clears the placement.
 */
#include "qel_core/components/instances/root_mount.h"

#include "qel_core/components/lists/component_lists.h"

#include <utility>

#include "qel_core/components/props/fills.h"
#include "qel_core/components/instances/payload.h"
#include "qel_core/components/rows/rows.h"
#include "qel_core/components/rows/teardown.h"
#include "qel_util/log.h"

namespace qel_core::components::inline instances {

namespace {

namespace r = reactive;

constexpr std::string_view kScriptTarget = reactive::kScriptLogTarget;

// A wrapped sum is smaller than a, which is how overflow is seen; the result is then the largest
// uint64, so a huge node limit does not turn into a small one.
uint64_t saturating_add(uint64_t a, uint64_t b) { return a + b < a ? ~uint64_t{0} : a + b; }

// Empties what a mount rebuilds and answers the previous root row.
std::optional<ViewRow> reset_for_mount(ComponentInstance& instance) {
  instance.handler_table.clear();
  instance.component_handlers.clear();
  instance.node_prop_blocks.clear();
  // If the row update does not set this again, the new view placed no children, and
  // publish_children_placed reads it that way.
  instance.children_placement = ChildrenPlacement::NotPlaced;
  return std::exchange(instance.root_row, std::nullopt);
}

// The NodeId of a new root component, naming the host's element; or the
// error that refused it.
std::expected<NodeId, commands::TreeError> make_root_component_id(ComponentState& state, NodeId host) {
  commands::Dispatcher& d = state.dispatcher();
  std::optional<uint32_t> key = d.key_of(host);
  if (!key) return std::unexpected(commands::unknown_node(host));
  const NodeId id = state.take_node_id();
  // The bound itself is allowed: with a node limit of 100 and a range mark of 20, id 120 passes
  // and 121 is refused. A refused id stays used up, since it was taken before the check.
  if (id > saturating_add(d.settings().node_limit, d.id_range_mark())) {
    return std::unexpected(commands::id_out_of_range(id));
  }
  if (d.is_live(id)) return std::unexpected(commands::duplicate_node(id));
  // No element is made here: the new id is mapped to the host's key, so two node ids name one
  // element.
  d.tree_mut().map_id(id, *key);
  state.owner_hosts.insert_or_assign(id, host);
  return id;
}

void mount_component_root(ComponentState& state, NodeId host, ComponentInstance& instance, ElementBuilder root) {
  const ComponentPayload& payload = *payload_of(root);
  const ChildrenPlacement earlier = instance.children_placement;
  const NodeId earlier_target = instance.children_target;
  std::optional<ViewRow> previous = reset_for_mount(instance);
  // The old component is kept only for the same type name; any other previous row is disposed
  // before the new id is taken.
  if (!(previous && previous->kind == RowKind::Component && previous->name.view() == payload.type_name)) {
    if (previous) dispose_row(state, std::move(*previous));
    previous.reset();
    std::expected<NodeId, commands::TreeError> id = make_root_component_id(state, host);
    if (!id) {
      QEL_ERROR(kScriptTarget, kRootComponentNotMadeFormat, commands::to_string(id.error()));
      // The reset already emptied root_row, so the next mount finds no previous row and tries to
      // make the component again.
      return;
    }
    mount_payload_component(state, *id, payload);
    if (ComponentInstance* made = state.find(*id)) {
      made->style_key.declarations.reset();
      made->parent_view = host;
    }
    // Filled in like the row of an earlier mount, so a new and a kept component go through the
    // same update_row call.
    previous.emplace();
    previous->kind = RowKind::Component;
    previous->name = StrRef::copy_of(payload.type_name);
    previous->node = *id;
  }
  instance.root_component = previous->node;
  instance.root_row =
      update_row(state, std::move(previous), std::move(root), ExpectedRow{RowKind::Component, {}}, host, &instance);
  publish_children_placed(state, host, instance, earlier, earlier_target);
}

// The view adds no element of its own: mount_element_root applies it to the host, and the given
// root becomes its only child.
ElementBuilder wrapped(ElementBuilder root) {
  ElementBuilder view;
  view.element_kind = std::nullopt;
  view.children.push_back(std::move(root));
  return view;
}

// Whether a plain root of this kind may be applied to the host as it is;
// logs the refusal when the host cannot take the kind.
bool host_takes_kind(ComponentState& state, NodeId host, uint8_t element_kind) {
  if (element_kind == messages::element_kind::kView) return true;
  std::optional<uint32_t> key = state.dispatcher().key_of(host);
  const std::optional<commands::NodeKind> wanted = commands::node_kind_of(element_kind);
  // A host that took this kind in an earlier mount is accepted again, with or without children.
  if (key && wanted && state.dispatcher().node_kind(*key) == *wanted) return true;
  // Only a childless view (a host before its first mount) takes the kind;
  // any other host keeps its own and the root goes into an implicit view.
  if (!key || !wanted || state.dispatcher().node_kind(*key) != commands::NodeKind::View ||
      !state.dispatcher().tree().element(*key).children.empty() ||
      !state.dispatcher().change_element_kind(host, element_kind)) {
    QEL_ERROR(kScriptTarget, "{}", kRootKindMessage);
    return false;
  }
  return true;
}

void mount_element_root(ComponentState& state, NodeId host, ComponentInstance& instance, ElementBuilder root,
                        RowKind kind_of_row = RowKind::Element) {
  // A text with children shows first, before them.
  if (!root.children.empty() && root.text_source) {
    // The text source moves into a new first child: a root with text "t" and one child ends up
    // with two children, the text and then that child.
    ElementBuilder first;
    first.element_kind = messages::element_kind::kText;
    first.text_source = std::move(root.text_source);
    root.children.insert(root.children.begin(), std::move(first));
    root.text = StrRef();
  }
  const ChildrenPlacement earlier = instance.children_placement;
  const NodeId earlier_target = instance.children_target;
  std::optional<ViewRow> previous = reset_for_mount(instance);
  if (previous && previous->kind != kind_of_row) {
    dispose_row(state, std::move(*previous));
    previous.reset();
  }
  if (!previous) {
    previous.emplace();
    // The row names the host itself, which is what makes the root the host's own element.
    previous->node = host;
  }
  const uint8_t kind = root.element_kind.value_or(messages::element_kind::kView);
  root.element_kind = kind;
  instance.root_component.reset();
  instance.root_row =
      update_row(state, std::move(previous), std::move(root), ExpectedRow{kind_of_row, {}}, host, &instance);
  publish_children_placed(state, host, instance, earlier, earlier_target);
}

// A list root makes the host the list: the host takes the list kind (or
// the root is refused and wrapped like any other kind), and the list's rows
// are mounted on the host itself.
void mount_list_root(ComponentState& state, NodeId host, ComponentInstance& instance, ElementBuilder root) {
  // Taken out first, so that the host's row is updated as a plain root; the refused case below
  // puts the spec back into the builder.
  std::shared_ptr<ListSpec> spec = std::move(std::get<ListBuilderPayload>(root.payload).spec);
  root.payload = PlainPayload{};
  root.element_kind = messages::element_kind::kList;
  if (!host_takes_kind(state, host, messages::element_kind::kList)) {
    // The wrapped root is a list element row inside the implicit view.
    ElementBuilder list = std::move(root);
    list.payload = ListBuilderPayload{std::move(spec)};
    return mount_element_root(state, host, instance, wrapped(std::move(list)));
  }
  mount_element_root(state, host, instance, std::move(root), RowKind::List);
  if (spec && instance.root_row && instance.root_row->kind == RowKind::List) {
    mount_list(state, host, host, std::move(*spec));
  }
}

}  // namespace

void mount_view_root(ComponentState& state, NodeId host, ComponentInstance& instance, ElementBuilder root) {
  // A root component needs an instance that holds a component object and has no root row of
  // another kind. Otherwise a component payload falls through to the last branch and is wrapped in
  // a view.
  const bool component_object = std::holds_alternative<ComponentObjectBox>(instance.object);
  if (payload_of(root) && component_object &&
      (!instance.root_row || instance.root_row->kind == RowKind::Component)) {
    return mount_component_root(state, host, instance, std::move(root));
  }
  if (std::holds_alternative<ListBuilderPayload>(root.payload)) return mount_list_root(state, host, instance, std::move(root));
  if (std::holds_alternative<PlainPayload>(root.payload)) {
    const uint8_t kind = root.element_kind.value_or(messages::element_kind::kView);
    if (!host_takes_kind(state, host, kind)) root = wrapped(std::move(root));
  } else {
    root = wrapped(std::move(root));
  }
  mount_element_root(state, host, instance, std::move(root));
}

void publish_children_placed(ComponentState& state, NodeId host, ComponentInstance& instance,
                             ChildrenPlacement earlier, NodeId earlier_target) {
  bool placed = true;
  if (instance.children_placement == ChildrenPlacement::NotPlaced) {
    placed = false;
    // Children are withdrawn only when the earlier view had placed them; the saved placement and
    // target say where from.
    if (earlier != ChildrenPlacement::NotPlaced) {
      for (NodeId child : instance.children.to_vec()) {
        withdraw_fill_node(state, static_cast<uint32_t>(earlier), earlier_target, child);
      }
    }
  }
  if (instance.children_placed == placed) return;
  // Leaves before the flag is stored, so children_placed changes only for types that ask for the
  // report.
  if (!instance.descriptor || !instance.descriptor->report_children) return;
  instance.children_placed = placed;
  (void)host;
  if (instance.children_placed_signal.present() && r::current_runtime().live(instance.children_placed_signal.handle())) {
    (void)r::write_typed<bool>(instance.children_placed_signal.handle(), placed);
  }
}

}  // namespace qel_core::components::instances
