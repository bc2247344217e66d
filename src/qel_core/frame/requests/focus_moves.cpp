#include "qel_core/frame/requests/focus_moves.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "qel_core/state/core_state.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/tree/classes/classes.h"

namespace qel_core::frame::requests {

namespace {

using messages::ViewCommandKind;
using records::NodeId;
using tree::ElementNode;
using tree::ElementTree;
using tree::NodeKind;

// A modal's sheet option 7 holds its `autoFocus` negated: set means off.
constexpr std::size_t kSheetAutoFocusOff = 7;
constexpr std::uint32_t kFocusCode = static_cast<std::uint32_t>(ViewCommandKind::Focus);
constexpr std::uint32_t kBlurCode = static_cast<std::uint32_t>(ViewCommandKind::Blur);

bool live_as(const ElementTree& tree, std::uint32_t key, NodeId id) {
  return tree.contains(key) && tree.element(key).id == id;
}

// Whether `key` is `ancestor` or lies below it.
bool inside(const ElementTree& tree, std::uint32_t key, std::uint32_t ancestor) {
  for (std::uint32_t k = key; k != layout::kNoNode; k = tree.element(k).parent) {
    if (k == ancestor) return true;
  }
  return false;
}

// The element that has focus, when one other than the root has it.
std::optional<std::pair<std::uint32_t, NodeId>> focused(const state::CoreState& core) {
  const tree::classes::FocusRecord& focus = core.tree().class_context().focus;
  if (!focus.focused_not_root || !live_as(core.tree(), focus.key, focus.id)) return std::nullopt;
  return std::pair{focus.key, focus.id};
}

bool disabled(const ElementNode& node) { return (node.class_state.state_flags & tree::kStateDisabled) != 0; }

// Whether a live element may take the focus; `inherited_disabled` says
// that an ancestor is disabled (the focus move counts that, the modal
// auto-focus does not), and the focus move leaves out inline text.
bool is_candidate(const ElementNode& node, bool inherited_disabled, bool in_move) {
  if (inherited_disabled || disabled(node)) return false;
  if (in_move && node.node_kind == NodeKind::Text && node.inline_text) return false;
  const std::uint8_t focusable = node.interaction() ? node.interaction()->focusable : 2;
  if (node.input()) return focusable != 0;
  if (focusable == 1) return true;
  return focusable == 2 && node.listeners().has(static_cast<std::uint8_t>(records::EventKind::Press));
}

// Whether an overlay belongs to a modal: it is one of the modal's own
// children, a layer the modal itself is made of (a sheet's backdrop and
// panel). Overlays placed deeper inside belong to the component that put
// them there (a popover's panel, a tooltip), which handles their focus.
bool owned_by_modal(const ElementTree& tree, const ElementNode& overlay) {
  return overlay.parent != layout::kNoNode && tree.contains(overlay.parent) &&
         tree.element(overlay.parent).node_kind == NodeKind::Modal;
}

// The cuts of a scope walk: nested modals, overlays that no modal owns and
// hidden subtrees. A walk reaches only the children of its own modal (any
// nested one is cut), so an owned overlay it meets is its modal's.
bool cut(const ElementTree& tree, const ElementNode& node) {
  if (node.node_kind == NodeKind::Modal || tree::displays_none(tree, node)) return true;
  return node.node_kind == NodeKind::Overlay && !owned_by_modal(tree, node);
}

// Depth first in document order over the children of `start` (and `start`
// itself first when `include_start`), calling visit(key, inherited
// disabled) for each element the cuts leave, with an explicit stack.
template <class Visit>
void walk_scope(const ElementTree& tree, std::uint32_t start, bool include_start, std::uint32_t cut_key, Visit visit) {
  std::vector<std::pair<std::uint32_t, bool>> stack;
  auto push_children = [&](std::uint32_t key, bool off) {
    const ElementNode& node = tree.element(key);
    for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) {
      const ElementNode* child = tree.contains(*it) ? &tree.element(*it) : nullptr;
      if (child && child->parent == key) stack.emplace_back(*it, off);
    }
  };
  if (include_start) {
    // The start is where the walk begins: no cut but the given one applies.
    if (start == cut_key) return;
    visit(start, false);
    push_children(start, disabled(tree.element(start)));
  } else {
    push_children(start, false);
  }
  while (!stack.empty()) {
    const auto [key, off] = stack.back();
    stack.pop_back();
    const ElementNode& node = tree.element(key);
    if (key == cut_key || cut(tree, node)) continue;
    visit(key, off);
    push_children(key, off || disabled(node));
  }
}

// Whether a `Focus` is queued or already forwarded this turn for an element
// that `accept` takes (given its key).
template <class Accept>
bool focus_on_its_way(const state::CoreState& core, Accept accept) {
  auto mapped_and_accepted = [&](NodeId id) {
    const std::optional<std::uint32_t> key = core.dispatcher.key_of(id);
    return key && accept(*key);
  };
  for (const tree::NodeRequest& r : core.dispatcher.node_requests()) {
    if (r.kind == kFocusCode && mapped_and_accepted(r.node)) return true;
  }
  for (const messages::ViewCommand& c : core.dispatcher.view_commands()) {
    if (c.kind == ViewCommandKind::Focus && mapped_and_accepted(c.node)) return true;
  }
  for (const records::ViewUpdate& u : core.dispatcher.tree().view_updates()) {
    const auto* command = u.get_if<records::Command>();
    if (command && command->command.code == kFocusCode && mapped_and_accepted(command->node)) return true;
  }
  return false;
}

void queue(state::CoreState& core, NodeId id, std::uint32_t code) {
  core.dispatcher.node_requests().push_back({.node = id, .kind = code});
}

void auto_focus_modals(state::CoreState& core) {
  std::vector<std::pair<std::uint32_t, NodeId>> candidates = std::move(core.focus_candidates);
  core.focus_candidates.clear();
  if (core.requests.platform_kind < state::kPlatformMacos) return;
  const ElementTree& tree = core.tree();
  for (const auto& [key, id] : candidates) {
    if (!live_as(tree, key, id)) continue;
    const ElementNode& modal = tree.element(key);
    if (modal.node_kind != NodeKind::Modal || !modal.mounted || modal.parent == layout::kNoNode ||
        !tree::is_shown(tree, key)) {
      continue;
    }
    if (core.requests.modal_windows.contains(id)) continue;
    if (modal.screen() && modal.screen()->sheet[kSheetAutoFocusOff] != 0) continue;
    if (auto f = focused(core); f && inside(tree, f->first, key)) continue;
    if (focus_on_its_way(core, [&](std::uint32_t k) { return inside(tree, k, key); })) continue;
    std::optional<NodeId> target;
    bool input_takes_it = false;
    walk_scope(tree, key, false, layout::kNoNode, [&](std::uint32_t k, bool) {
      const ElementNode& node = tree.element(k);
      if (node.input() && node.input()->auto_focus) input_takes_it = true;
      if (!target && is_candidate(node, false, false)) target = node.id;
    });
    if (!target || input_takes_it) continue;
    queue(core, *target, kFocusCode);
    core.requests.auto_focused = *target;
  }
}

// A closing scope on a platform that goes back to the saved focus: the
// saved element gets it again when it is still there, connected, and
// outside the scope; otherwise focus inside the closing scope is dropped.
void restore_saved_focus(state::CoreState& core, const state::SavedFocus& saved, std::optional<std::uint32_t> scope) {
  const ElementTree& tree = core.tree();
  if (saved.had_focus && live_as(tree, saved.key, saved.id) && inside(tree, saved.key, core.root_key) &&
      !(scope && inside(tree, saved.key, *scope))) {
    queue(core, saved.id, kFocusCode);
    return;
  }
  if (!scope) return;
  if (auto f = focused(core); f && inside(tree, f->first, *scope)) queue(core, f->second, kBlurCode);
}

// The saved element when it lies inside `from` (the element the focus goes
// back to) and is still there, connected and outside the closing scope.
// The outer element of a trigger takes the focus only for its press: when
// a focusable element inside it had the focus, that element is the one the
// user left, and the keys it handles must reach it again.
std::optional<NodeId> saved_inside(const state::CoreState& core, const state::SavedFocus& saved, NodeId from,
                                   std::optional<std::uint32_t> scope) {
  const ElementTree& tree = core.tree();
  const std::optional<std::uint32_t> from_key = core.dispatcher.key_of(from);
  if (!saved.had_focus || !from_key || !live_as(tree, saved.key, saved.id)) return std::nullopt;
  if (!inside(tree, saved.key, *from_key) || !inside(tree, saved.key, core.root_key)) return std::nullopt;
  if (scope && inside(tree, saved.key, *scope)) return std::nullopt;
  return saved.id;
}

}  // namespace

std::size_t touch_recent_node(state::CoreState& core, NodeId node) {
  auto& saved = core.requests.saved_focus;
  std::erase_if(saved, [&](const state::SavedFocus& s) {
    return s.owner == node || !core.dispatcher.key_of(s.owner);
  });
  if (auto f = focused(core)) saved.push_back({node, true, f->first, f->second});
  return saved.size();
}

namespace {

void run_focus_move(state::CoreState& core) {
  std::optional<state::FocusMove> move = std::exchange(core.requests.focus_move, std::nullopt);
  if (!move) return;
  const ElementTree& tree = core.tree();
  const NodeId from = move->from;
  // The saved focus of the scope `from` owns is used up by every move.
  std::optional<state::SavedFocus> saved;
  auto& saved_list = core.requests.saved_focus;
  if (auto it = std::find_if(saved_list.begin(), saved_list.end(),
                             [&](const state::SavedFocus& s) { return s.owner == from; });
      it != saved_list.end()) {
    saved = *it;
    *it = saved_list.back();
    saved_list.pop_back();
  }
  const std::optional<std::uint32_t> scope = move->scope ? core.dispatcher.key_of(*move->scope) : std::nullopt;
  if (focus_on_its_way(core, [&](std::uint32_t k) { return !scope || inside(tree, k, *scope); })) return;

  if (move->mode == state::FocusMove::kReturn) {
    if (!saved) {
      queue(core, from, kFocusCode);
    } else if ((core.requests.platform_kind & 0x5) != 0) {
      const NodeId target = saved_inside(core, *saved, from, scope).value_or(from);
      queue(core, target, kFocusCode);
      core.requests.focus_restored = target;
    } else {
      restore_saved_focus(core, *saved, scope);
    }
    return;
  }
  const std::optional<std::uint32_t> start = core.dispatcher.key_of(from);
  if (!start) return;
  // The scope root: the nearest modal at or above the element, else the top
  // of its tree.
  std::uint32_t root = *start;
  while (tree.element(root).node_kind != NodeKind::Modal && tree.element(root).parent != layout::kNoNode) {
    root = tree.element(root).parent;
  }
  std::vector<NodeId> ids;
  std::optional<std::size_t> position;
  {
    walk_scope(tree, root, true, scope.value_or(layout::kNoNode), [&](std::uint32_t k, bool off) {
      const ElementNode& node = tree.element(k);
      if (k == *start) {
        position = ids.size();
        ids.push_back(node.id);
      } else if (is_candidate(node, off, true)) {
        ids.push_back(node.id);
      }
    });
  }
  if (position && ids.size() >= 2) {
    const std::size_t n = ids.size();
    const std::size_t next = move->mode == state::FocusMove::kForward ? (*position + 1) % n : (*position + n - 1) % n;
    queue(core, ids[next], kFocusCode);
    return;
  }
  if (auto f = focused(core); f && f->second == from) return;
  queue(core, from, kFocusCode);
}

}  // namespace

void move_focus(state::CoreState& core) {
  auto_focus_modals(core);
  run_focus_move(core);
}

}  // namespace qel_core::frame::requests
