#include "qel_core/state/scrollbars.h"

#include <algorithm>
#include <utility>

#include "qel_core/components/instances/instance.h"
#include "qel_core/components/instances/payload.h"
#include "qel_core/components/rows/teardown.h"
#include "qel_core/commands/scrollbar_choice.h"
#include "qel_core/commands/tree_error.h"
#include "qel_core/tree/dirty_bits.h"
#include "qel_core/messages/prop_value.h"
#include "qel_core/tree/cull.h"
#include "qel_core/tree/measure.h"
#include "qel_util/log.h"

namespace qel_core::state {

namespace {

using Kind = tree::ScrollbarChoice::Kind;

// Ascending: by insertion up to the short-list limit, else the general sort.
void sort_keys(std::vector<std::uint32_t>& keys) {
  if (keys.size() > tree::kInsertionSortLimit) {
    std::sort(keys.begin(), keys.end());
    return;
  }
  for (std::size_t i = 1; i < keys.size(); ++i) {
    const std::uint32_t v = keys[i];
    std::size_t j = i;
    for (; j > 0 && v < keys[j - 1]; --j) keys[j] = keys[j - 1];
    keys[j] = v;
  }
}

// The maker of the bar a choice wants, or none (no bar).
tree::ScrollbarMaker maker_of(const CoreState& core, const tree::ScrollbarChoice& choice) {
  switch (choice.kind) {
    case Kind::Default: return core.view_scrollbar_hook;
    case Kind::Off: return nullptr;
    case Kind::Component: return core.typed_scrollbar_hook ? core.typed_scrollbar_hook : core.view_scrollbar_hook;
    case Kind::Custom: return choice.maker;
  }
  return nullptr;
}

// A list that an enclosing scroll view scrolls shows no bar of its own.
bool scrolled_by_ancestor(const tree::ElementTree& tree, std::uint32_t key) {
  const auto& scroll = tree.viewports().scroll;
  auto it = scroll.find(key);
  return it != scroll.end() && it->second.active && it->second.viewport.has_value();
}

// Where a new bar goes: a scroll view's or list's as its last child, a
// text input's under the input's parent, right after the input.
struct BarPlace {
  records::NodeId parent = 0;
  std::optional<records::NodeId> before;
};

BarPlace place_of(const tree::ElementTree& tree, std::uint32_t host_key) {
  const tree::ElementNode& host = tree.element(host_key);
  if (host.node_kind != tree::NodeKind::Input) return {host.id, std::nullopt};
  const tree::ElementNode& parent = tree.element(host.parent);
  BarPlace place{parent.id, std::nullopt};
  // Entries of children that moved away may linger in a long child list
  // until it is compacted: the next sibling is the next live child.
  auto it = std::find(parent.children.begin(), parent.children.end(), host_key);
  if (it == parent.children.end()) return place;
  for (++it; it != parent.children.end(); ++it) {
    if (tree.contains(*it) && tree.element(*it).parent == host.parent) {
      place.before = tree.element(*it).id;
      break;
    }
  }
  return place;
}

// Makes the bar element for the host and inserts it in its place; answers
// the bar's id, or none when nothing was made.
std::optional<records::NodeId> make_bar(CoreState& core, std::uint32_t host_key, tree::ScrollbarMaker maker,
                                        const tree::ScrollbarChoice& choice) {
  const tree::ElementNode& host = core.tree().element(host_key);
  const bool input = host.node_kind == tree::NodeKind::Input;
  const records::NodeId host_id = host.id;
  tree::BarArgs args{choice.component, choice.context,
                     core.theme_provider, host_id,
                     !input && host.scroll_view()->horizontal, core.scrollbar_theme,
                     choice.theme};
  reactive::RuntimeScope scope(*core.reactive_runtime);
  std::optional<components::ElementBuilder> made = maker(args);
  if (!made) return std::nullopt;
  const components::ComponentPayload* payload = components::payload_of(*made);
  if (!payload) {
    QEL_ERROR(kLogTarget, "{}", kNotAComponent);
    return std::nullopt;
  }
  components::ComponentState& state = core.components;
  const records::NodeId id = state.take_node_id();
  if (commands::OpResult created = state.send({messages::CreateElement{id, made->element_kind.value_or(0)}});
      !created) {
    QEL_ERROR(kLogTarget, "{}{}", kNotMade, commands::to_string(created.error()));
    return std::nullopt;
  }
  tree::ElementTree& tree = core.tree();
  const std::uint32_t bar_key = *core.dispatcher.key_of(id);
  // Marked before it is inserted: the bar stays out of its parent's layout.
  tree::ElementNode& bar = tree.element_mut(bar_key);
  bar.builtin_bar = true;
  if (input) {
    // It scrolls for the input, and is laid out where the input's layout
    // belongs (a list row's bar belongs to the row's list).
    tree::node_extra_mut(bar).scroll_target = host_key;
    const tree::ElementNode& field = tree.element(host_key);
    if (field.layout && bar.layout) {
      layout::LayoutTree& layout = tree.layout_tree();
      layout.node_mut(*bar.layout).set_owning_list(layout.node(*field.layout).owning_list());
    }
  }
  // A bar is positioned apart from its parent's layout, so it is watched
  // for culling from the start.
  tree::update_node_visibility(tree, bar_key);
  components::mount_payload_component(state, id, *payload);
  // The bar's props reach its object before its view is made.
  if (payload->props) components::set_payload_props(state, id, *payload->props);
  const BarPlace place = place_of(tree, host_key);
  if (commands::OpResult inserted = state.send({messages::InsertChild{place.before ? 1u : 0u,
                                                                      place.before.value_or(records::kNoNode),
                                                                      place.parent, id}});
      !inserted) {
    QEL_ERROR(kLogTarget, "{}{}", kNotMade, commands::to_string(inserted.error()));
    components::dispose_subtree_instances(state, id, {});
    components::release_node(state, id);
    return std::nullopt;
  }
  return id;
}

// The element kinds under which a text input shows a built-in bar beside
// it: those whose children are laid out as boxes.
bool holds_input_bar(tree::NodeKind kind) {
  using K = tree::NodeKind;
  switch (kind) {
    case K::View:
    case K::Scroll:
    case K::Cell:
    case K::Stack:
    case K::Screen:
    case K::Modal:
    case K::HeaderItem:
    case K::InputAccessory:
    case K::Overlay:
    case K::Shader:
    case K::GpuView: return true;
    default: return false;
  }
}

// The bar the host wants (its maker, or none) and the choice it is made
// from: a scroll view's or list's by its choice, unless an ancestor scrolls
// it; a multi-line text input's by its `scrollbar` record, when it stands
// as a box among a box's children.
std::pair<tree::ScrollbarMaker, tree::ScrollbarChoice> wanted_bar(const CoreState& core, std::uint32_t key) {
  const tree::ElementTree& tree = core.tree();
  const tree::ElementNode& n = tree.element(key);
  if (n.scroll_view()) {
    const tree::ScrollbarChoice& choice = n.scroll_view()->bar_choice;
    const bool scrolls = (n.node_kind == tree::NodeKind::Scroll || n.node_kind == tree::NodeKind::List) &&
                         !scrolled_by_ancestor(tree, key);
    return {scrolls ? maker_of(core, choice) : nullptr, choice};
  }
  tree::ScrollbarChoice choice = commands::choice_of_setting(n.input()->scrollbar);
  const bool placed = n.node_kind == tree::NodeKind::Input && n.input()->bar_mode == 1 && !n.inline_text &&
                      n.parent != layout::kNoNode && tree.contains(n.parent) &&
                      holds_input_bar(tree.element(n.parent).node_kind);
  tree::ScrollbarMaker maker = placed ? maker_of(core, choice) : nullptr;
  return {maker, std::move(choice)};
}

// The bar the host has, with the choice it was made from.
std::optional<tree::BuiltinBar> installed_bar(const tree::ElementNode& n) {
  if (n.scroll_view()) return n.scroll_view()->bar;
  if (!n.input()->builtin_bar) return std::nullopt;
  return tree::BuiltinBar{n.input()->bar_id, commands::choice_of_setting(n.input()->bar_made_from)};
}

// Releases a bar element the core made, with its component instances.
void release_bar(CoreState& core, records::NodeId bar) {
  const std::optional<std::uint32_t> key = core.dispatcher.key_of(bar);
  if (!key || !core.tree().element(*key).builtin_bar) return;
  reactive::RuntimeScope scope(*core.reactive_runtime);
  components::dispose_subtree_instances(core.components, bar, {});
  components::release_node(core.components, bar);
}

}  // namespace

bool same_bar(const tree::ScrollbarChoice& a, const tree::ScrollbarChoice& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Kind::Default: return commands::same_theme_object(a.theme, b.theme);
    case Kind::Off: return false;
    case Kind::Component:
      return a.component == b.component ||
             (a.component && b.component && a.component->type_name == b.component->type_name);
    case Kind::Custom: return a.maker == b.maker && a.context == b.context;
  }
  return false;
}

void update_bars(CoreState& core) {
  commands::FrameFlags& flags = core.dispatcher.flags();
  // Bars whose inputs moved away or left go first: a bar made below may
  // take the place one of them held.
  if (!flags.dropped_bars.empty()) {
    std::vector<records::NodeId> dropped = std::move(flags.dropped_bars);
    flags.dropped_bars.clear();
    for (records::NodeId bar : dropped) release_bar(core, bar);
  }
  std::vector<std::uint32_t>& queued = flags.bar_requests;
  if (queued.empty()) return;
  std::vector<std::uint32_t> keys = std::move(queued);
  queued.clear();
  sort_keys(keys);
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  tree::ElementTree& tree = core.tree();
  for (std::uint32_t key : keys) {
    if (!tree.contains(key)) continue;
    const tree::ElementNode& view = tree.element(key);
    if (!view.scroll_view() && !view.input()) continue;
    const bool input = !view.scroll_view();
    auto [maker, choice] = wanted_bar(core, key);
    const std::optional<tree::BuiltinBar> installed = installed_bar(view);
    if (!maker && !installed) continue;
    if (maker && installed && same_bar(installed->made_from, choice)) continue;
    if (installed) detach_node_scrollbar(core, key);
    if (maker) {
      if (std::optional<records::NodeId> bar = make_bar(core, key, maker, choice)) {
        tree::ElementNode& host = tree.element_mut(key);
        if (input) {
          if (!host.input()) qel_util::invariant_stop("a view with a bar");
          host.input()->builtin_bar = true;
          host.input()->bar_id = *bar;
          host.input()->bar_made_from = host.input()->scrollbar;
        } else {
          if (!host.scroll_view()) qel_util::invariant_stop("a view with a bar");
          host.scroll_view()->bar = tree::BuiltinBar{*bar, choice};
          core.sticky_dirty = true;
        }
        core.scroll_bar_hosts.push_back(key);
        core.layout_needed = true;
      }
    }
    // The view is sent its scroll settings again, a field its props (which
    // say whether it shows its own bar).
    tree.invalidate_node(key, input ? tree::dirty::kInputProps : tree::dirty::kScrollSettings);
  }
}

void detach_node_scrollbar(CoreState& core, std::uint32_t view_key) {
  tree::ElementNode& view = core.tree().element_mut(view_key);
  records::NodeId bar = 0;
  if (view.scroll_view() && view.scroll_view()->bar) {
    bar = view.scroll_view()->bar->id;
    view.scroll_view()->bar.reset();
    core.sticky_dirty = true;
  } else if (view.input() && view.input()->builtin_bar) {
    bar = view.input()->bar_id;
    view.input()->builtin_bar = false;
    view.input()->bar_id = 0;
    view.input()->bar_made_from.reset();
  } else {
    return;
  }
  std::erase(core.scroll_bar_hosts, view_key);
  release_bar(core, bar);
}

std::optional<records::NodeId> builtin_bar_of(const tree::ElementNode& host) {
  if (host.scroll_view()) {
    return host.scroll_view()->bar ? std::optional<records::NodeId>(host.scroll_view()->bar->id) : std::nullopt;
  }
  if (host.input() && host.input()->builtin_bar) return host.input()->bar_id;
  return std::nullopt;
}

}  // namespace qel_core::state
