#include "qel_core/keymap/key_capture.h"

#include <algorithm>
#include <expected>
#include <span>
#include <string>

#include "qel_core/commands/prop_forms.h"
#include "qel_core/executor/key_bindings.h"
#include "qel_core/input/keystroke.h"
#include "qel_core/messages/prop_value.h"
#include "qel_core/reactive/reactive.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/tree/classes/classes.h"
#include "qel_core/tree/overlay.h"
#include "qel_core/tree/overlay_stack.h"
#include "qel_core/state/windows.h"
#include "qel_util/panic.h"

namespace qel_core::keymap {

namespace {

namespace pv = messages;
using tree::ElementNode;

constexpr std::string_view kInvalidKey = "invalid key";
constexpr std::string_view kEscapeKeystroke = "escape";
constexpr std::uint8_t kPlatformBinding = 2;
constexpr std::uint8_t kKeyDown = static_cast<std::uint8_t>(records::EventKind::KeyDown);
constexpr std::uint8_t kKeyUp = static_cast<std::uint8_t>(records::EventKind::KeyUp);

const ElementNode& live(const tree::ElementTree& tree, std::uint32_t key) {
  if (!tree.contains(key)) qel_util::invariant_stop(kInvalidKey);
  return tree.element(key);
}

const std::expected<input::Keystroke, std::string>& escape_keystroke() {
  static const std::expected<input::Keystroke, std::string> escape = input::parse_keystroke(kEscapeKeystroke, false);
  return escape;
}

// The element's key capture, when it has one.
std::shared_ptr<const pv::KeyCapture> capture_of(const ElementNode& n) {
  if (!n.interaction()) return nullptr;
  return commands::shared_record_of<pv::KeyCapture>(n.interaction()->capture_keys);
}

// Whether an element binds `stroke` itself through its key capture.
bool captures(const ElementNode& n, const input::Keystroke& stroke) {
  const std::shared_ptr<const pv::KeyCapture> capture = capture_of(n);
  if (!capture) return false;
  const std::span<const input::Keystroke> keys =
      capture->keys ? std::span<const input::Keystroke>(*capture->keys) : std::span<const input::Keystroke>();
  return input::keystroke_matches(static_cast<input::KeyFilter>(capture->code), keys, stroke);
}

// Whether the focused element, or an element between it and the cancelable
// overlay, takes the escape key itself. A text input never does; focus
// outside the overlay's subtree does not count.
bool escape_consumed(const tree::ElementTree& tree, std::uint32_t focused, std::uint32_t overlay,
                     const input::Keystroke& escape) {
  if (live(tree, focused).node_kind == tree::NodeKind::Input) return false;
  bool consumed = false;
  for (std::uint32_t k = focused; k != layout::kNoNode; k = live(tree, k).parent) {
    if (k == overlay) return consumed;
    if (!consumed) consumed = captures(tree.element(k), escape);
  }
  return false;
}

// Whether the element answers for keys: it listens to key-down or key-up,
// or its key capture takes every key, the keys that make text, or a
// non-empty list. None: it does not say, the walk goes on.
std::optional<std::uint8_t> handles_keys(const ElementNode& n) {
  if (n.listeners().has(kKeyDown) || n.listeners().has(kKeyUp)) return 1;
  const std::shared_ptr<const pv::KeyCapture> capture = capture_of(n);
  if (!capture) return std::nullopt;
  switch (static_cast<input::KeyFilter>(capture->code)) {
    case input::KeyFilter::All:
    case input::KeyFilter::Text: return 1;
    case input::KeyFilter::List: return capture->keys && !capture->keys->empty() ? std::optional<std::uint8_t>(1) : 0;
    case input::KeyFilter::None: break;
  }
  return std::nullopt;
}

bool is_window_root(const state::CoreState& core, const ElementNode& n) {
  return n.node_kind == tree::NodeKind::Modal && n.id != records::kRootNode && core.windows.contains(n.id);
}

// The element that receives a scope's keys: the focused element when the
// focus lies in that scope, else the scope's root.
records::NodeId key_target(const state::CoreState& core, std::uint32_t root) {
  const tree::ElementTree& tree = core.tree();
  const tree::classes::FocusRecord& focus = tree.class_context().focus;
  if (focus.focused_not_root && tree.contains(focus.key) && tree.element(focus.key).id == focus.id &&
      scope_root(core, focus.key) == root) {
    return focus.id;
  }
  return live(tree, root).id;
}

// Whether a new key state must be told: a scope that handles nothing, still
// handling nothing, and one that handles keys with the same target stay.
bool key_state_changed(const state::KeyStatePair& stored, const state::KeyStatePair& now) {
  if (stored.handler == 0 && now.handler == 0) return false;
  if (stored.handler != 0 && now.handler == 1 && stored.target == now.target) return false;
  return true;
}

void tell_key_state(state::CoreState& core, records::NodeId id, const state::KeyStatePair& pair) {
  core.dispatcher.node_events().push(
      {.kind = tree::kNodeEventKeyState,
       .node = id,
       .word = std::uint64_t{pair.handler} | (std::uint64_t{pair.target} << 32)});
}

// Drops the key states of elements that went away.
void forget_dead(const tree::ElementTree& tree, std::unordered_map<records::NodeId, state::KeyStatePair>& states) {
  std::erase_if(states, [&](const auto& entry) { return !tree.find(entry.first); });
}

// The modifier bits of a platform binding.
constexpr std::uint8_t kControlBit = 1;
constexpr std::uint8_t kAltBit = 2;
constexpr std::uint8_t kShiftBit = 4;
constexpr std::uint8_t kMetaBit = 8;

// The executor's list (the pointee is not the core's to keep const).
executor::KeyBindingList* executor_bindings(const state::CoreState& core) {
  return core.executor && core.executor->key_bindings ? core.executor->key_bindings.get() : nullptr;
}

bool has_executor_bindings(const state::CoreState& core) {
  const executor::KeyBindingList* list = executor_bindings(core);
  return list && !list->entries.empty();
}

}  // namespace

std::optional<tree::RootKeyBinding> platform_binding(const executor::KeyBinding& binding) {
  const std::optional<std::uint32_t> key = input::virtual_key_of(binding.parsed.key);
  if (!key) return std::nullopt;
  const input::Keystroke& k = binding.parsed;
  return tree::RootKeyBinding{
      .kind = kPlatformBinding,
      .modifiers = static_cast<std::uint8_t>((k.ctrl ? kControlBit : 0) | (k.alt ? kAltBit : 0) |
                                             (k.shift ? kShiftBit : 0) | (k.meta ? kMetaBit : 0)),
      .key = *key,
      .action = executor::kFirstKeyBindingAction + binding.id,
      .focus = static_cast<std::uint8_t>((binding.options & executor::kForFocusOption) != 0 ? 1 : 0)};
}

std::optional<tree::RootKeyBinding> escape_binding() {
  const auto& escape = escape_keystroke();
  if (!escape || escape->key != input::ShortcutKey::named(input::KeyKind::Escape)) return std::nullopt;
  // Marked for the focus: a focused pressable (an overlay's trigger, a
  // button in the overlay) does not take Escape for its own activation, so
  // the binding holds while one has the focus.
  return tree::RootKeyBinding{.kind = kPlatformBinding,
                              .modifiers = 0,
                              .key = kEscapeKeyCode,
                              .action = tree::kDismissOverlayAction,
                              .focus = 1};
}

std::shared_ptr<const tree::KeyCaptureRecord> base_keystrokes(state::CoreState& core) {
  state::KeyCaptureState& kc = core.key_phase.capture;
  if (!kc.base) kc.base = std::make_shared<const tree::KeyCaptureRecord>();
  return kc.base;
}

std::shared_ptr<const tree::KeyCaptureRecord> build_key_capture(state::CoreState& core) {
  state::KeyPhaseState& kp = core.key_phase;
  std::optional<tree::RootKeyBinding> escape;
  if (core.tree().overlays().escape_wanted && !kp.escape_consumed_in_focus) escape = escape_binding();
  std::shared_ptr<const tree::RootKeyBindings> bindings;
  if (core.components.keymap) bindings = commands::shared_record_of<tree::RootKeyBindings>(*core.components.keymap);
  const std::shared_ptr<const tree::KeyCaptureRecord> base = base_keystrokes(core);
  kp.lists_changed[state::kKeyCommandList] = false;
  if ((!bindings || bindings->empty()) && !escape && !has_executor_bindings(core)) return base;
  auto out = std::make_shared<tree::KeyCaptureRecord>();
  // Bindings are read under the core's runtime; the previous one is put
  // back after them.
  reactive::RuntimeScope scope(*core.reactive_runtime);
  tree::RootKeyBindings own;
  if (bindings) {
    for (const tree::RootKeyBinding& b : *bindings) (b.second_list == 1 ? out->second : own).push_back(b);
  }
  // The components' bindings come after the script's, so that while one
  // holds a key (the focus inside its group) it wins.
  if (executor::KeyBindingList* list = executor_bindings(core)) {
    executor::BorrowFlag::Read read(list->borrow);
    for (const executor::KeyBinding& b : list->entries) {
      if (std::optional<tree::RootKeyBinding> platform = platform_binding(b)) own.push_back(*platform);
    }
  }
  auto append = [&](const tree::RootKeyBindings& from, bool global) {
    for (const tree::RootKeyBinding& b : from) {
      if ((b.group == kGlobalGroup) == global) out->capture.push_back(b);
    }
  };
  append(base->capture, false);
  append(own, false);
  append(base->capture, true);
  append(own, true);
  if (escape) out->capture.push_back(*escape);
  out->second.insert(out->second.begin(), base->second.begin(), base->second.end());
  return out;
}

bool capture_needed(const state::CoreState& core) {
  const components::ComponentState& cs = core.components;
  std::shared_ptr<const tree::RootKeyBindings> bindings;
  if (cs.keymap) bindings = commands::shared_record_of<tree::RootKeyBindings>(*cs.keymap);
  if (bindings && !bindings->empty()) return true;
  if (has_executor_bindings(core)) return true;
  if (!cs.app_event_listeners[state::kKeyCommandList].empty() || cs.app_script_listens[state::kKeyCommandList]) {
    return true;
  }
  return core.tree().overlays().escape_wanted;
}

bool refresh_focused_binds_escape(state::CoreState& core) {
  state::KeyPhaseState& kp = core.key_phase;
  const tree::ElementTree& tree = core.tree();
  const tree::classes::FocusRecord& focus = tree.class_context().focus;
  bool binds = false;
  if (tree.overlays().escape_wanted && focus.focused_not_root && tree.contains(focus.key) &&
      tree.element(focus.key).id == focus.id) {
    if (std::optional<std::uint32_t> overlay = tree::top_cancelable(tree); overlay && escape_keystroke()) {
      binds = escape_consumed(tree, focus.key, *overlay, *escape_keystroke());
    }
  }
  if (binds != kp.escape_consumed_in_focus) {
    kp.escape_consumed_in_focus = binds;
    kp.lists_changed[state::kKeyCommandList] = true;
  }
  return binds;
}

std::uint32_t scope_root(const state::CoreState& core, std::uint32_t key) {
  const tree::ElementTree& tree = core.tree();
  for (std::uint32_t at = key; at != layout::kNoNode;) {
    const ElementNode& n = live(tree, at);
    if (at == core.root_key || is_window_root(core, n)) return at;
    at = n.parent;
  }
  return core.root_key;
}

std::uint8_t key_handler_in_scope(const state::CoreState& core, records::NodeId id) {
  const tree::ElementTree& tree = core.tree();
  const std::optional<std::uint32_t> key = tree.find(id);
  if (!key) return 0;
  const std::uint32_t root = scope_root(core, *key);
  for (std::uint32_t at = *key; at != layout::kNoNode;) {
    const ElementNode& n = live(tree, at);
    if (const std::optional<std::uint8_t> answer = handles_keys(n)) return *answer;
    if (at == root) return 0;
    at = n.parent;
  }
  return 0;
}

namespace {

// The keys of the modals shown in windows of their own, by id.
std::vector<std::uint32_t> further_window_roots(const state::CoreState& core) {
  const tree::ElementTree& tree = core.tree();
  std::vector<records::NodeId> windows;
  for (const auto& entry : core.windows) {
    if (entry.first != records::kRootNode) windows.push_back(entry.first);
  }
  std::sort(windows.begin(), windows.end());
  std::vector<std::uint32_t> roots;
  for (records::NodeId id : windows) {
    const std::optional<std::uint32_t> key = tree.find(id);
    if (key && is_window_root(core, live(tree, *key))) roots.push_back(*key);
  }
  return roots;
}

}  // namespace

std::vector<ScopeRoot> scope_roots(const state::CoreState& core) {
  const tree::ElementTree& tree = core.tree();
  std::vector<std::uint32_t> roots;
  if (core.root_key != layout::kNoNode && tree.contains(core.root_key)) roots.push_back(core.root_key);
  for (std::uint32_t key : further_window_roots(core)) roots.push_back(key);
  const state::KeyCaptureState& kc = core.key_phase.capture;
  std::vector<ScopeRoot> out;
  for (std::uint32_t key : roots) {
    const records::NodeId id = tree.element(key).id;
    const records::NodeId target = key_target(core, key);
    const state::KeyStatePair now{key_handler_in_scope(core, target), target};
    const auto stored = kc.roots.find(id);
    if (!key_state_changed(stored == kc.roots.end() ? state::KeyStatePair{} : stored->second, now)) continue;
    out.push_back({key, id, now});
  }
  return out;
}

void refresh_root_key_states(state::CoreState& core) {
  state::KeyCaptureState& kc = core.key_phase.capture;
  forget_dead(core.tree(), kc.roots);
  for (const ScopeRoot& root : scope_roots(core)) {
    kc.roots[root.id] = root.pair;
    tell_key_state(core, root.id, root.pair);
  }
}

bool window_wants_escape(const state::CoreState& core, records::NodeId window) {
  const tree::OverlayState& overlays = core.tree().overlays();
  if (!overlays.escape_wanted || core.key_phase.escape_consumed_in_focus) return false;
  // The listed ids are the overlays' hosts; a modal shown inside another
  // window hosts overlays of that window.
  return std::any_of(overlays.escape_windows.begin(), overlays.escape_windows.end(),
                     [&](records::NodeId host) { return state::window_showing(core, host) == window; });
}

void refresh_window_captures(state::CoreState& core) {
  state::KeyCaptureState& kc = core.key_phase.capture;
  std::vector<records::NodeId> roots;
  for (std::uint32_t key : further_window_roots(core)) roots.push_back(core.tree().element(key).id);
  // A window that closed, or whose modal went away, starts again from an
  // empty list when it shows next.
  std::erase_if(kc.escape_windows,
                [&](records::NodeId id) { return std::find(roots.begin(), roots.end(), id) == roots.end(); });
  const std::optional<tree::RootKeyBinding> escape = escape_binding();
  for (records::NodeId id : roots) {
    const bool wanted = escape && window_wants_escape(core, id);
    if (wanted == kc.escape_windows.contains(id)) continue;
    std::shared_ptr<const tree::KeyBindingsRecord> record;
    if (wanted) {
      kc.escape_windows.insert(id);
      auto list = std::make_shared<tree::KeyBindingsRecord>();
      list->bindings = std::make_shared<const tree::RootKeyBindings>(tree::RootKeyBindings{*escape});
      record = std::move(list);
    } else {
      kc.escape_windows.erase(id);
    }
    core.dispatcher.node_events().push({.kind = tree::kNodeEventKeyBindings, .node = id, .bindings = std::move(record)});
  }
}

void refresh_overlay_key_states(state::CoreState& core) {
  tree::ElementTree& tree = core.tree();
  tree::OverlayState& overlays = tree.overlays();
  if (!std::exchange(overlays.placements_changed, false)) return;
  state::KeyCaptureState& kc = core.key_phase.capture;
  forget_dead(tree, kc.overlays);
  for (std::uint32_t key : overlays.stack) {
    const auto record = overlays.records.find(key);
    if (record == overlays.records.end() || !record->second.bounds_id) continue;
    const ElementNode& n = live(tree, key);
    const records::NodeId parent = n.parent == layout::kNoNode ? 0 : live(tree, n.parent).id;
    const state::KeyStatePair now{parent == 0 ? std::uint8_t{0} : key_handler_in_scope(core, parent), parent};
    state::KeyStatePair& stored = kc.overlays[n.id];
    if (!key_state_changed(stored, now)) continue;
    stored = now;
    tell_key_state(core, n.id, now);
  }
}

}  // namespace qel_core::keymap
