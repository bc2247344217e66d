#include "qel_core/tree/classes/class_mode.h"

#include <cstddef>
#include <vector>

#include "qel_core/tree/element_tree.h"

namespace qel_core::tree::classes {

std::uint8_t class_mode(const ElementNode& node) {
  return node.computed_style ? node.computed_style->pointer_events : kModeNotSet;
}

std::uint8_t inherited_class_mode(const ElementTree& tree, std::uint32_t key) {
  for (std::uint32_t a = tree.element(key).parent; a != layout::kNoNode; a = tree.element(a).parent) {
    const std::uint8_t mode = class_mode(tree.element(a));
    if (mode != kModeNotSet) return mode;
  }
  return kModeNotSet;
}

namespace {

// One node of the walk: the mode that reaches it, where its parent's entry
// sits on the stack, whether its children were pushed and whether one of
// them answered true.
struct Visit {
  std::uint32_t key;
  std::size_t parent;
  std::uint8_t inherited;
  bool expanded;
  bool below;
};

constexpr std::size_t kNoEntry = static_cast<std::size_t>(-1);

}  // namespace

bool propagate_class_mode(ElementTree& tree, std::uint32_t key, std::uint8_t inherited) {
  // Children are answered before their parent: a node is visited twice,
  // once to push its children and once, after them, to take their answers.
  std::vector<Visit> stack;
  stack.push_back({key, kNoEntry, inherited, false, false});
  bool result = false;
  while (!stack.empty()) {
    const std::size_t at = stack.size() - 1;
    const Visit v = stack[at];
    const ElementNode& n = tree.element(v.key);
    const std::uint8_t own = class_mode(n);
    if (!v.expanded) {
      stack[at].expanded = true;
      const std::uint8_t mode = own != kModeNotSet ? own : v.inherited;
      const std::uint8_t pass = (mode == kModeBoxNone || mode == kModeBoxOnly) ? kModeAuto : mode;
      for (std::uint32_t c : n.children) {
        if (tree.contains(c) && tree.element(c).parent == v.key) stack.push_back({c, at, pass, false, false});
      }
      continue;
    }
    const bool answer = v.below || (own != kModeNotSet && own != kModeNone && v.inherited == kModeNone);
    tree.element_mut(v.key).descendant_mode = v.below;
    stack.pop_back();
    if (v.parent == kNoEntry) {
      result = answer;
    } else if (answer) {
      stack[v.parent].below = true;
    }
  }
  return result;
}

}  // namespace qel_core::tree::classes
