#include "qel_core/frame/key_phase.h"

#include <algorithm>
#include <utility>

#include "qel_core/commands/host_filter.h"
#include "qel_core/commands/prop_forms.h"
#include "qel_core/components/instances/update_passes.h"
#include "qel_core/executor/key_bindings.h"
#include "qel_core/tree/node_events.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/keymap/key_capture.h"
#include "qel_core/tree/overlay_stack.h"
#include "qel_core/messages/prop_value.h"
#include "qel_core/tree/classes/classes.h"
#include "qel_util/log.h"
#include "qel_util/panic.h"

namespace qel_core::frame {

namespace {

namespace pv = messages;
using state::kBackPressList;
using state::kBackProgressList;
using state::kKeyCommandList;

constexpr std::string_view kLogTarget = "qel_core::frame::key_phase";
constexpr std::string_view kRootCommandFailed = "a command of the key phase on the root failed: ";

// What the overlay step publishes: an open overlay wants Escape (it listens
// to onCancel and no modal is open in its window); the topmost shown
// overlay is dismissed by the back press.
bool escape_dismissible(const state::CoreState& core) { return core.tree().overlays().escape_wanted; }
bool back_dismissible(const state::CoreState& core) {
  return core.tree().overlays().back_dismissible || core.components.overlays_want_back_press;
}

// A change of what the overlay stack published counts as a change of the
// handler list it joins: the root's listening and key commands follow.
void note_overlay_states(state::CoreState& core) {
  state::KeyPhaseState& kp = core.key_phase;
  const bool escape = escape_dismissible(core);
  const bool back = back_dismissible(core);
  if (escape != kp.escape_dismissible_seen) {
    kp.escape_dismissible_seen = escape;
    kp.lists_changed[kKeyCommandList] = true;
  }
  if (back != kp.back_dismissible_seen) {
    kp.back_dismissible_seen = back;
    kp.lists_changed[kBackPressList] = true;
  }
}

void apply_root(state::CoreState& core, messages::OpRecord command) {
  if (commands::OpResult result = core.dispatcher.apply_op(std::move(command)); !result) {
    QEL_ERROR(kLogTarget, "{}{}", kRootCommandFailed, commands::to_string(result.error()));
  }
}

// The listen command: sets or clears one bit of the root's listener set.
void listen_on_root(state::CoreState& core, std::uint8_t kind, bool on) {
  apply_root(core, messages::OpRecord{messages::SetEventListening{records::kRootNode, kind, std::uint8_t(on ? 1 : 0)}});
}

// Back and back-progress: the root listens while a handler, the script or
// an overlay dismissed by back needs it.
void refresh_back_listeners(state::CoreState& core) {
  state::KeyPhaseState& kp = core.key_phase;
  const components::ComponentState& cs = core.components;
  if (std::exchange(kp.lists_changed[kBackPressList], false)) {
    const bool on =
        cs.app_script_listens[kBackPressList] || !cs.app_event_listeners[kBackPressList].empty() || back_dismissible(core);
    listen_on_root(core, commands::kBackPressEvent, on);
  }
  if (std::exchange(kp.lists_changed[kBackProgressList], false)) {
    const bool on = !cs.app_event_listeners[kBackProgressList].empty() || cs.app_script_listens[kBackProgressList];
    listen_on_root(core, commands::kBackProgressEvent, on);
  }
}

// The key map the script set last: a new one is a rebuilt key map.
const void* keymap_payload(const state::CoreState& core) {
  if (!core.components.keymap) return nullptr;
  const auto* shared = std::get_if<std::shared_ptr<const void>>(&core.components.keymap->payload);
  return shared ? shared->get() : nullptr;
}

// Hands the window a new capture list when the key map was rebuilt, the
// components' key bindings changed or the list changed (Escape wanted or
// not, the focus binding it or not), then
// the capture-needed flag as the root's listening to key commands.
void refresh_key_capture(state::CoreState& core) {
  state::KeyPhaseState& kp = core.key_phase;
  const void* keymap = keymap_payload(core);
  const bool components_changed = core.executor && core.executor->key_bindings &&
                                  executor::take_key_bindings_dirty(*core.executor);
  const bool rebuilt =
      std::exchange(kp.key_commands_forced, false) || keymap != kp.capture.keymap_seen || components_changed;
  if (!kp.lists_changed[kKeyCommandList] && !rebuilt) return;
  kp.capture.keymap_seen = keymap;
  std::shared_ptr<const tree::KeyCaptureRecord> record = keymap::build_key_capture(core);
  messages::PropValue value;
  value.kind = pv::to_byte(pv::PropKind::Keymap);
  // The prop carries the capture list, sharing the record.
  value.payload = std::shared_ptr<const void>(std::shared_ptr<const tree::RootKeyBindings>(record, &record->capture));
  apply_root(core, messages::OpRecord{messages::SetNativeProp(records::kRootNode, std::move(value))});
  listen_on_root(core, commands::kKeyCommandEvent, keymap::capture_needed(core));
}

// Re-resolves the env() values of their users; answers whether a keyboard
// inset changed.
bool refresh_insets(state::CoreState& core) {
  state::KeyPhaseState& kp = core.key_phase;
  bool keyboard_changed = false;
  if (kp.env_users.empty()) return false;
  std::vector<records::NodeId>& ids = kp.env_scratch;
  ids.clear();
  for (const auto& entry : kp.env_users) ids.push_back(entry.first);
  for (records::NodeId id : ids) {
    auto at = kp.env_users.find(id);
    std::optional<std::uint32_t> key = core.tree().find(id);
    if (!key || !core.tree().contains(*key) || at->second.free) {
      kp.env_users.erase(at);
      continue;
    }
    state::EnvRecord& record = at->second;
    bool changed = false;
    tree::classes::EnvInsetCache cache;
    for (std::size_t i = 0; i < record.units.size(); ++i) {
      if (record.units[i] == kNoInsetUnit) continue;
      const float value = env_value(core, *key, cache, record.units[i]);
      // An unordered comparison (a NaN) counts as a change.
      if (value == record.values[i]) continue;
      record.values[i] = value;
      changed = true;
      if (record.units[i] == kKeyboardInsetUnit) keyboard_changed = true;
    }
    if (changed) core.tree().classes().restyle_node(*key);
  }
  ids.clear();
  return keyboard_changed;
}

// Sends the pending layout animation ahead of every other update of the
// frame; a keyboard inset change without one sends the keyboard's own.
void send_layout_animation(state::CoreState& core, bool keyboard_changed, bool env_refresh) {
  state::KeyPhaseState& kp = core.key_phase;
  state::LayoutAnimationSlot& pending = kp.pending_layout_animation;
  records::Transaction transaction;
  if ((keyboard_changed || env_refresh) && kp.keyboard_animation_value > 0 && !pending.id) {
    records::LayoutTransition keyboard;
    if (pending.animation.update) keyboard = *pending.animation.update;
    keyboard.curve = records::SimpleCurve::Keyboard;
    keyboard.duration_ms = kp.keyboard_animation_value;
    keyboard.delay_ms = 0;
    pending.animation.update = keyboard;
    transaction.id = records::kNoTransaction;
    transaction.animation = std::make_shared<const records::LayoutAnimation>(pending.animation);
  } else {
    if (!pending.id) return;
    transaction.id = *std::exchange(pending.id, std::nullopt);
    transaction.animation = std::make_shared<const records::LayoutAnimation>(pending.animation);
  }
  const records::LayoutAnimation& a = *transaction.animation;
  const bool curved = a.create || a.update || a.remove;
  kp.current_layout_animation.animation = a;
  kp.current_layout_animation.id = curved ? std::optional<std::uint32_t>(transaction.id) : std::nullopt;
  std::vector<records::ViewUpdate>& updates = core.view_updates();
  updates.insert(updates.begin(), records::ViewUpdate(std::move(transaction)));
}

}  // namespace

float env_value(const state::CoreState& core, std::uint32_t key, tree::classes::EnvInsetCache& cache,
                std::uint8_t unit) {
  const tree::ElementTree& tree = core.tree();
  const tree::ElementNode& n = tree.element(key);
  if (unit == kKeyboardInsetUnit) {
    // Below a keyboard stop (the node itself included) no keyboard shows.
    for (std::uint32_t at = key; at != layout::kNoNode; at = tree.element(at).parent) {
      if (!tree.contains(at)) qel_util::invariant_stop(layout::kInvalidKey);
      if (tree::node_extra_or_default(tree.element(at)).keyboard_stop) return 0;
    }
    const float height = core.key_phase.keyboard_inset;
    return height > 0 ? height : 0.0f;
  }
  if (unit > kKeyboardInsetUnit) return 0;
  if (!cache.present) {
    cache.insets = components::insets_for(core.components, n.id);
    cache.present = true;
  }
  return cache.insets[unit];
}

namespace {

float env_value_of(const state::CoreState& core, records::NodeId id, tree::classes::EnvInsetCache& cache,
                   std::uint8_t unit) {
  const std::optional<std::uint32_t> key = core.tree().find(id);
  if (!key) qel_util::invariant_stop("invalid key");
  return env_value(core, *key, cache, unit);
}

}  // namespace

namespace {

class KeyPhaseEnvInsets final : public tree::classes::EnvInsetHost {
 public:
  explicit KeyPhaseEnvInsets(state::CoreState& core) : core_(core) {}
  float inset(records::NodeId id, std::uint8_t unit, tree::classes::EnvInsetCache& cache) const override {
    return env_value_of(core_, id, cache, unit);
  }
  void note_user(records::NodeId id, const std::array<std::uint8_t, 8>& units,
                 const std::array<float, 8>& values) override {
    state::EnvRecord& record = core_.key_phase.env_users[id];
    record.units = units;
    record.values = values;
    record.free = false;
  }
  void drop_user(records::NodeId id) override { core_.key_phase.env_users.erase(id); }

 private:
  state::CoreState& core_;
};

}  // namespace

std::unique_ptr<tree::classes::EnvInsetHost> make_env_inset_host(state::CoreState& core) {
  return std::make_unique<KeyPhaseEnvInsets>(core);
}

void key_and_inset_phase(state::CoreState& core) {
  note_overlay_states(core);
  refresh_back_listeners(core);
  keymap::refresh_overlay_key_states(core);
  keymap::refresh_root_key_states(core);
  (void)keymap::refresh_focused_binds_escape(core);
  refresh_key_capture(core);
  keymap::refresh_window_captures(core);
  const bool env_refresh = std::exchange(core.key_phase.env_refresh, false);
  const bool keyboard_changed = refresh_insets(core);
  send_layout_animation(core, keyboard_changed, env_refresh);
}

}  // namespace qel_core::frame
