/*
 * Swaps the stored bar makers and theme, then takes hook-made bars out at once and leaves making
 * their replacements to the next `update_bars`, which reads the stored makers.
 */
#include "qel_core/state/scrollbar_hooks.h"

#include <utility>
#include <vector>

#include "qel_core/state/scrollbars.h"
#include "qel_core/tree/dirty_bits.h"

namespace qel_core::state {

void replace_scrollbar_hooks(CoreState& core, tree::ScrollbarMaker view_hook, tree::ScrollbarMaker typed_hook,
                             reactive::ValueRef theme) {
  core.view_scrollbar_hook = view_hook;
  core.typed_scrollbar_hook = typed_hook;
  core.scrollbar_theme = std::move(theme);
  // Collected first: detaching a bar releases its element from the slab.
  std::vector<std::uint32_t> views;
  core.tree().for_each_element([&](std::uint32_t key, const tree::ElementNode& node) {
    if (node.scroll_view() || node.input()) views.push_back(key);
  });
  tree::ElementTree& tree = core.tree();
  std::vector<std::uint32_t>& rebuild = core.dispatcher.flags().bar_requests;
  for (std::uint32_t key : views) {
    const tree::ElementNode& node = tree.element(key);
    // A text input's bar always comes from the hooks.
    const bool made_by_hooks = node.scroll_view() ? node.scroll_view()->bar &&
                                                      node.scroll_view()->bar->made_from.kind !=
                                                          tree::ScrollbarChoice::Kind::Custom
                                                : node.input()->builtin_bar;
    if (made_by_hooks) {
      const bool input = !node.scroll_view();
      // `same_bar` compares choices, not hooks: left installed, a default bar with an unchanged
      // theme would count as up to date and stay.
      detach_node_scrollbar(core, key);
      // With a null new hook, `update_bars` finds neither maker nor bar and skips the key, so the
      // change is marked here.
      tree.invalidate_node(key, input ? tree::dirty::kInputProps : tree::dirty::kScrollSettings);
    }
    // Views without a bar are queued too, since a hook that was null may now make one.
    rebuild.push_back(key);
  }
}

}  // namespace qel_core::state
