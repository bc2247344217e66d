/*
 * Switches the active bit in an element's class state flags, for one element or for a whole
 * subtree. Both public functions write through the same helper and work with the class context's
 * pressed list: clearing a single element gives way to that list, while clearing a subtree first
 * takes the matching entries off it and then clears the bits.
 */
#include "qel_core/tree/press_states.h"

#include <algorithm>
#include <vector>

#include "qel_core/style/utility/compiler.h"
#include "qel_core/tree/classes/classes.h"
#include "qel_core/tree/element_tree.h"

namespace qel_core::tree {

namespace {

using style::utility::kStateActive;

void write_pressed(ElementTree& tree, std::uint32_t key, bool pressed) {
  const std::uint16_t flags = tree.element(key).class_state.state_flags;
  const std::uint16_t next = pressed ? std::uint16_t(flags | kStateActive) : std::uint16_t(flags & ~kStateActive);
  // Restyles only on a change.
  tree.classes().set_state_flags(key, next);
}

bool under(const ElementTree& tree, std::uint32_t key, std::uint32_t top) {
  for (std::uint32_t at = key; at != layout::kNoNode; at = tree.element(at).parent) {
    if (at == top) return true;
  }
  return false;
}

}  // namespace

void set_pressed_state(ElementTree& tree, std::uint32_t key, bool pressed) {
  if (!pressed) {
    const records::NodeId id = tree.element(key).id;
    const std::vector<classes::PressedEntry>& held = tree.class_context().pressed;
    // Key and id must both match, so an entry with this key but another node id does not block the
    // clear.
    if (std::any_of(held.begin(), held.end(),
                    [&](const classes::PressedEntry& e) { return e.key == key && e.id == id; })) {
      return;
    }
  }
  write_pressed(tree, key, pressed);
}

void clear_presses_in_subtree(ElementTree& tree, std::uint32_t key) {
  std::vector<classes::PressedEntry>& held = tree.class_context().pressed;
  // An entry whose key is gone or now carries another id stays listed. `contains` comes first, so
  // `element` is asked only for keys the tree has.
  std::erase_if(held, [&](const classes::PressedEntry& e) {
    return tree.contains(e.key) && tree.element(e.key).id == e.id && under(tree, e.key, key);
  });
  std::vector<std::uint32_t> stack{key};
  while (!stack.empty()) {
    const std::uint32_t at = stack.back();
    stack.pop_back();
    const ElementNode& node = tree.element(at);
    if ((node.class_state.state_flags & kStateActive) != 0) write_pressed(tree, at, false);
    for (std::uint32_t child : tree.element(at).children) {
      if (tree.contains(child) && tree.element(child).parent == at) stack.push_back(child);
    }
  }
}

}  // namespace qel_core::tree
