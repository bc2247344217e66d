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

// Makes the bar element for the view and inserts it as the view's last
// child; answers the bar's id, or none when nothing was made.
std::optional<records::NodeId> make_bar(CoreState& core, std::uint32_t view_key, tree::ScrollbarMaker maker,
                                        const tree::ScrollbarChoice& choice) {
  const tree::ElementNode& view = core.tree().element(view_key);
  const records::NodeId view_id = view.id;
  tree::BarArgs args{choice.component, choice.context,           core.theme_provider,
                     view_id,          view.scroll_view->horizontal, core.scrollbar_theme,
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
  // Marked before it is inserted: the bar stays out of the view's layout.
  core.tree().element_mut(*core.dispatcher.key_of(id)).builtin_bar = true;
  components::mount_payload_component(state, id, *payload);
  // The bar's props reach its object before its view is made.
  if (payload->props) components::set_payload_props(state, id, *payload->props);
  if (commands::OpResult inserted = state.send({messages::InsertChild{0, records::kNoNode, view_id, id}}); !inserted) {
    QEL_ERROR(kLogTarget, "{}{}", kNotMade, commands::to_string(inserted.error()));
    components::dispose_subtree_instances(state, id, {});
    components::release_node(state, id);
    return std::nullopt;
  }
  return id;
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
  std::vector<std::uint32_t>& queued = core.dispatcher.flags().bar_requests;
  if (queued.empty()) return;
  std::vector<std::uint32_t> keys = std::move(queued);
  queued.clear();
  sort_keys(keys);
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  tree::ElementTree& tree = core.tree();
  for (std::uint32_t key : keys) {
    if (!tree.contains(key) || !tree.element(key).scroll_view) continue;
    const tree::ElementNode& view = tree.element(key);
    // The bar the view wants: its choice's, unless an ancestor scrolls it.
    const tree::ScrollbarChoice choice = view.scroll_view->bar_choice;
    tree::ScrollbarMaker maker = nullptr;
    if ((view.node_kind == tree::NodeKind::Scroll || view.node_kind == tree::NodeKind::List) &&
        !scrolled_by_ancestor(tree, key)) {
      maker = maker_of(core, choice);
    }
    const std::optional<tree::BuiltinBar>& installed = view.scroll_view->bar;
    if (!maker && !installed) continue;
    if (maker && installed && same_bar(installed->made_from, choice)) continue;
    if (installed) detach_node_scrollbar(core, key);
    if (maker) {
      if (std::optional<records::NodeId> bar = make_bar(core, key, maker, choice)) {
        tree::ElementNode& host = tree.element_mut(key);
        if (!host.scroll_view) qel_util::invariant_stop("a view with a bar");
        host.scroll_view->bar = tree::BuiltinBar{*bar, choice};
        core.scroll_bar_hosts.push_back(key);
        core.sticky_dirty = true;
        core.layout_needed = true;
      }
    }
    tree.invalidate_node(key, tree::dirty::kScrollSettings);
  }
}

void detach_node_scrollbar(CoreState& core, std::uint32_t view_key) {
  tree::ElementNode& view = core.tree().element_mut(view_key);
  if (!view.scroll_view || !view.scroll_view->bar) return;
  const records::NodeId bar = view.scroll_view->bar->id;
  view.scroll_view->bar.reset();
  std::erase(core.scroll_bar_hosts, view_key);
  if (!core.dispatcher.key_of(bar)) return;
  reactive::RuntimeScope scope(*core.reactive_runtime);
  components::dispose_subtree_instances(core.components, bar, {});
  components::release_node(core.components, bar);
}

}  // namespace qel_core::state
