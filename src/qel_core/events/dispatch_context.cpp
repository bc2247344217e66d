/*
 * Delivers one element event inside the core's reactive runtime, component handlers first and the
 * script's handler after them. For a TextLayout event the node's waiting layout moves from
 * pending_text_layouts into a thread-local slot, where handlers read it through
 * current_text_layout. Work queued by the handlers is drained before the call returns.
 */
#include "qel_core/events/dispatch_context.h"

#include "qel_core/state/component_delivery.h"
#include "qel_core/components/instances/queued_work.h"
#include "qel_util/panic.h"

namespace qel_core::events {

namespace {

struct TextLayoutSlot {
  state::SharedTextLayoutEntry record;
  bool in_use = false;
};

thread_local TextLayoutSlot text_layout_slot;

// Swaps a record into the slot for one delivery and restores the slot's
// previous content when it ends, also when the delivery stops early.
class SlotSwap {
 public:
  explicit SlotSwap(state::SharedTextLayoutEntry record) {
    // Checked before anything changes, so a nested swap stops with the outer delivery's layout
    // still in the slot.
    if (text_layout_slot.in_use) qel_util::invariant_stop(kTextLayoutSlotInUse);
    text_layout_slot.in_use = true;
    previous_ = std::exchange(text_layout_slot.record, std::move(record));
  }
  ~SlotSwap() {
    text_layout_slot.record = std::move(previous_);
    text_layout_slot.in_use = false;
  }
  SlotSwap(const SlotSwap&) = delete;
  SlotSwap& operator=(const SlotSwap&) = delete;

 private:
  state::SharedTextLayoutEntry previous_;
};

}  // namespace

state::SharedTextLayoutEntry current_text_layout() { return text_layout_slot.record; }

std::uint32_t deliver_to_script(state::CoreState&, state::ScriptDelivery* host, records::NodeId id,
                                records::EventKind kind, const records::EventPayload& payload) {
  if (host) host->deliver(records::ElementEvent{payload, id, kind});
  return 0;
}

std::uint32_t run_in_engine_context(state::CoreState& core, state::ScriptDelivery* host, records::NodeId id,
                                    records::EventKind kind, const records::EventPayload& payload,
                                    bool component_handlers) {
  // Declared before the swap and so destroyed after it: the slot is restored while the runtime is
  // still installed.
  reactive::RuntimeScope scope(*core.reactive_runtime);
  state::flush_queued_instances(core);
  std::optional<SlotSwap> swap;
  if (kind == records::EventKind::TextLayout) {
    if (auto it = core.pending_text_layouts.find(id); it != core.pending_text_layouts.end()) {
      // The layout is taken out of the map before handlers run, so it is handed out once and no
      // iterator is held across code that may change the map.
      state::SharedTextLayoutEntry record = std::move(it->second);
      core.pending_text_layouts.erase(it);
      if (record) swap.emplace(std::move(record));
    }
  }
  // The handlers of the component that owns the node come first, then the
  // script's handler.
  if (component_handlers) (void)state::deliver_event(core, id, records::to_byte(kind), payload);
  const std::uint32_t result = deliver_to_script(core, host, id, kind, payload);
  // The swap is still alive here, so drained work also sees the current layout.
  components::drain_queued_work(*core.reactive_runtime);
  state::send_component_events(core);
  return result;
}

}  // namespace qel_core::events
