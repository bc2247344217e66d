#include "qel_core/frame/focus_pass.h"

#include <algorithm>
#include <utility>

#include "qel_core/records/event_kind.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/overlay/focus_open.h"
#include "qel_core/tree/classes/classes.h"
#include "qel_core/style/utility/compiler.h"
#include "qel_util/panic.h"

namespace qel_core::frame {

namespace {

using records::EventKind;
using state::KeyAndId;
namespace utility = style::utility;

constexpr std::string_view kInvalidKey = "invalid key";

bool holds(const tree::ElementTree& tree, const KeyAndId& pair) {
  return tree.contains(pair.first) && tree.element(pair.first).id == pair.second;
}

// Queues an element event without payload when the element listens to it.
void queue_event(state::CoreState& core, const tree::ElementNode& n, EventKind kind) {
  if (!n.listeners().has(static_cast<std::uint8_t>(kind))) return;
  core.script_events.push_back({records::ElementEvent{records::NoPayload{}, n.id, kind}});
}

// Sets or clears state bits of a live element; the classes follow.
void set_state_bits(tree::ElementTree& tree, std::uint32_t key, std::uint16_t bits, bool on) {
  const std::uint16_t old = tree.element(key).class_state.state_flags;
  const std::uint16_t next = on ? std::uint16_t(old | bits) : std::uint16_t(old & ~bits);
  tree.classes().set_state_flags(key, next);
}

// The chain from the focused element up through its parents.
void build_chain(const tree::ElementTree& tree, std::uint32_t key, std::vector<KeyAndId>& out) {
  for (std::uint32_t k = key; k != layout::kNoNode; k = tree.element(k).parent) {
    if (!tree.contains(k)) qel_util::invariant_stop(kInvalidKey);
    out.emplace_back(k, tree.element(k).id);
  }
}

bool rooted(const state::CoreState& core, const std::vector<KeyAndId>& chain) {
  const KeyAndId& top = chain.back();
  return top.first == core.root_key || core.windows.contains(top.second);
}

// The focused element was cut off from every root: it loses the focus and
// its focused mark, hears `onBlur` when it listens, and the UI thread is told
// to blur it whether or not it listens.
void drop_focus(state::CoreState& core) {
  tree::ElementTree& tree = core.tree();
  tree::classes::FocusRecord& focus = tree.class_context().focus;
  focus.focused_not_root = false;
  const std::uint32_t key = focus.key;
  if (!tree.contains(key)) qel_util::invariant_stop(kInvalidKey);
  if (tree.element(key).class_state.state_flags & tree::kStateFocus) {
    set_state_bits(tree, key, tree::kStateFocus, false);
  }
  queue_event(core, tree.element(key), EventKind::Blur);
  core.focus_chain.blurred_by_core = focus.id;
  core.dispatcher.node_requests().push_back(
      {.node = focus.id, .kind = static_cast<std::uint32_t>(messages::ViewCommandKind::Blur)});
}

// Installs `next` (held in the spare buffer) as the chain. Elements that
// left it lose focus-within and hear `onFocusOut`, then elements that joined
// it gain the mark and hear `onFocusIn`, each group from the focused element
// upwards.
void install_chain(state::CoreState& core) {
  state::FocusChainState& fs = core.focus_chain;
  tree::ElementTree& tree = core.tree();
  if (fs.spare == fs.chain) {
    fs.spare.clear();
    return;
  }
  std::swap(fs.chain, fs.spare);
  const std::vector<KeyAndId>& now = fs.chain;
  std::vector<KeyAndId>& old = fs.spare;
  for (const KeyAndId& pair : old) {
    if (std::find(now.begin(), now.end(), pair) != now.end()) continue;
    if (!holds(tree, pair) || !(tree.element(pair.first).class_state.state_flags & utility::kStateFocusWithin)) {
      continue;
    }
    set_state_bits(tree, pair.first, utility::kStateFocusWithin, false);
    queue_event(core, tree.element(pair.first), EventKind::FocusOut);
  }
  for (const KeyAndId& pair : now) {
    if (!tree.contains(pair.first)) qel_util::invariant_stop(kInvalidKey);
    if (tree.element(pair.first).class_state.state_flags & utility::kStateFocusWithin) continue;
    set_state_bits(tree, pair.first, utility::kStateFocusWithin, true);
    queue_event(core, tree.element(pair.first), EventKind::FocusIn);
  }
  old.clear();
  fs.chain_changed = true;
}

// The focus context is republished when the flag that holds now differs
// from the one last published.
void refresh_focus_context(state::CoreState& core) {
  state::FocusChainState& fs = core.focus_chain;
  if (fs.context_published == 2) return;
  const bool focused = core.tree().class_context().focus.focused_not_root;
  const std::uint8_t now = focused ? fs.context_flag : 0;
  if ((fs.context_published & 1) == now) return;
  std::shared_ptr<const records::FocusContext> record = republish_focus_context(core, fs.context_record, now);
  core.view_updates().emplace_back(records::SetFocusContext{std::move(record)});
}

}  // namespace

std::shared_ptr<const records::FocusContext> republish_focus_context(
    state::CoreState& core, std::shared_ptr<const records::FocusContext> record, std::uint8_t flag) {
  auto next = std::make_shared<records::FocusContext>();
  next->flag = flag;
  if (record) next->content = record->content;
  core.focus_chain.context_record = next;
  core.focus_chain.context_published = flag & 1;
  return next;
}

void update_focus_visible(state::CoreState& core) {
  tree::ElementTree& tree = core.tree();
  const tree::classes::ClassContext& cx = tree.class_context();
  std::optional<KeyAndId> target;
  if (cx.focus.focused_not_root && cx.focus_visible && holds(tree, {cx.focus.key, cx.focus.id})) {
    target = KeyAndId{cx.focus.key, cx.focus.id};
  }
  std::optional<KeyAndId>& holder = core.focus_chain.visible_holder;
  if (holder == target) return;
  if (holder && holds(tree, *holder) &&
      (tree.element(holder->first).class_state.state_flags & utility::kStateFocusVisible)) {
    set_state_bits(tree, holder->first, utility::kStateFocusVisible, false);
  }
  holder = target;
  if (target) set_state_bits(tree, target->first, utility::kStateFocusVisible, true);
}

void focus_pass(state::CoreState& core) {
  tree::ElementTree& tree = core.tree();
  tree::classes::FocusRecord& focus = tree.class_context().focus;
  state::FocusChainState& fs = core.focus_chain;
  const bool raised = std::exchange(fs.visible_raised, false);
  bool install = false;
  if (focus.blurred && !focus.focused_not_root) {
    // The focus went away and nothing new has it: a chain that exists stays
    // with its marks (and the request stays raised) until an element gains
    // focus again; without one, an empty chain is installed.
    if (fs.chain.empty() && focus.focus_changed) {
      focus.focus_changed = false;
      focus.blurred = false;
      install = true;
    }
  } else if (focus.focus_changed) {
    focus.focus_changed = false;
    focus.blurred = false;
    install = true;
    fs.spare.clear();
    if (focus.focused_not_root && holds(tree, {focus.key, focus.id})) {
      build_chain(tree, focus.key, fs.spare);
      if (!rooted(core, fs.spare)) {
        fs.spare.clear();
        drop_focus(core);
      }
    }
  }
  if (install) {
    install_chain(core);
    update_focus_visible(core);
    overlay::apply_focus_open(core);
  } else if (raised) {
    update_focus_visible(core);
  }
  refresh_focus_context(core);
}

}  // namespace qel_core::frame
