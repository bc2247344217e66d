#include "qel_core/events/dispatch_context.h"

#include "qel_core/components/instances/instance_updates.h"
#include "qel_core/components/props/listening.h"
#include "qel_core/components/instances/queued_work.h"
#include "qel_util/panic.h"

namespace qel_core::core {

namespace {

struct TextLayoutSlot {
  SharedTextLines record;
  bool in_use = false;
};

thread_local TextLayoutSlot text_layout_slot;

// Swaps a record into the slot for one delivery and restores the slot's
// previous content when it ends, also when the delivery stops early.
class SlotSwap {
 public:
  explicit SlotSwap(SharedTextLines record) {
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
  SharedTextLines previous_;
};

}  // namespace

SharedTextLines current_text_layout() { return text_layout_slot.record; }

std::uint32_t dispatch_element_event(CoreState&, ScriptDelivery* host, node_id::NodeId id, event_kind::EventKind kind,
                                     const element_event::EventPayload& payload) {
  if (host) host->deliver(element_event::ElementEvent{payload, id, kind});
  return 0;
}

std::uint32_t run_in_engine_context(CoreState& core, ScriptDelivery* host, node_id::NodeId id,
                                    event_kind::EventKind kind, const element_event::EventPayload& payload) {
  element::reactive::RuntimeScope scope(*core.reactive_runtime);
  components::flush_queued_instances(core);
  std::optional<SlotSwap> swap;
  if (kind == event_kind::EventKind::TextLayout) {
    if (auto it = core.pending_text_layouts.find(id); it != core.pending_text_layouts.end()) {
      SharedTextLines record = std::move(it->second);
      core.pending_text_layouts.erase(it);
      if (record) swap.emplace(std::move(record));
    }
  }
  // The handlers of the component that owns the node come first, then the
  // script's handler.
  (void)components::deliver_event(core, id, event_kind::to_byte(kind), payload);
  const std::uint32_t result = dispatch_element_event(core, host, id, kind, payload);
  components::drain_queued_work(*core.reactive_runtime);
  return result;
}

}  // namespace qel_core::core
