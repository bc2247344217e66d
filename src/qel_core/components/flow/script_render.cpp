/*
 * Keeps, per slot key, whether the slot is used, the value last sent and whether the script's
 * render has arrived, and turns changes of these into requests queued on the host's events.
 * Content is built once and follows the arrival signal from then on, so a render coming or going
 * needs no new builder.
 */
#include "qel_core/components/flow/script_render.h"

#include <memory>
#include <utility>

#include "qel_core/components/flow/flow.h"
#include "qel_core/reactive/reactive_typed.h"

namespace qel_core::components::inline flow {

namespace r = reactive;

namespace {

constexpr std::string_view kArrivedWord = "a render slot's arrival";

constexpr char kRenderSlotSeparator = '\x1F';

void queue_request(uint32_t host, std::unique_ptr<RenderRequestBox> request) {
  r::queue_component_event(host, std::move(request));
}

}  // namespace

std::string render_slot_name(std::string_view prop, std::string_view key) {
  std::string text;
  text.reserve(prop.size() + 1 + key.size());
  text.append(prop);
  text.push_back(kRenderSlotSeparator);
  text.append(key);
  return text;
}

bool is_render_slot_name(std::string_view name) { return name.find(kRenderSlotSeparator) != std::string_view::npos; }

ElementBuilder ScriptRenderSlots::content(std::string_view key) {
  // Makes an unused entry when the key is new, so content may be built before the slot is first
  // shown.
  Slot& slot = slots_[std::string(key)];
  // A new set of elements for a slot whose render stays (rebuilt within a
  // turn) places it at once.
  if (!r::current_runtime().live(slot.arrived)) slot.arrived = r::create_typed_signal<bool>(slot.arrived_now);
  // The condition holds the handle by value and not the slot, so it does not depend on the map
  // entry.
  const r::ReactiveHandle arrived = slot.arrived;
  Show show;
  show.condition = qel_util::Rc<ConditionFn>(new detail::ConditionOf(
      [arrived]() -> std::expected<bool, r::Failure> { return r::get<bool>(arrived, kArrivedWord, true); }));
  // The name is built now and owned by the function, since `key` is only a view and the render
  // runs later.
  show.children = qel_util::Rc<RenderFn>(
      new detail::RenderOf([name = render_slot_name(prop_, key)]() -> RenderResult {
        ElementBuilder outlet;
        outlet.payload = SlotOutletPayload{StrRef::copy_of(name)};
        std::vector<ElementBuilder> out;
        out.push_back(std::move(outlet));
        return out;
      }));
  return make_builder(FlowChild(std::move(show)));
}

void ScriptRenderSlots::show(std::string_view key, qel_util::JsonValue value) {
  Slot& slot = slots_[std::string(key)];
  // Set before the comparison: an equal value sends nothing but still takes the use, which makes a
  // hand-back already queued leave the slot alone.
  slot.used = true;
  if (slot.sent && *slot.sent == value) return;
  // A changed value is a new render: the script's old one goes first, and
  // the content waits for the new one to arrive.
  if (slot.sent) {
    queue_request(host_, std::make_unique<RenderRequestBox>(true, host_, prop_, std::string(key), qel_util::JsonValue()));
    set_arrived(slot, false);
  }
  // Copied here because the request below moves `value` away.
  slot.sent = value;
  ++requests_sent_;
  queue_request(host_, std::make_unique<RenderRequestBox>(false, host_, prop_, std::string(key), std::move(value)));
}

void ScriptRenderSlots::hide(std::string_view key) {
  auto it = slots_.find(std::string(key));
  // A second hide stops here, so one use queues one entry.
  if (it == slots_.end() || !it->second.used) return;
  it->second.used = false;
  queue_release({qel_util::Rc<ReleaseReceiver>(this), StrRef::copy_of(key)});
}

void ScriptRenderSlots::release(const StrRef& key) {
  auto it = slots_.find(std::string(key.view()));
  if (it == slots_.end() || it->second.used) return;
  // Hide, show and hide within a turn queue the key twice. The first hand-back withdraws the
  // render and clears `sent`, so the second sends no withdrawal.
  if (it->second.sent) {
    queue_request(host_,
                  std::make_unique<RenderRequestBox>(true, host_, prop_, std::string(key.view()), qel_util::JsonValue()));
  }
  it->second.sent.reset();
  set_arrived(it->second, false);
}

void ScriptRenderSlots::filled(std::string_view name) {
  for (auto& [key, slot] : slots_) {
    // Reports for a slot with nothing sent are ignored, so one that comes after a withdrawal does
    // not place the content again.
    if (slot.sent && render_slot_name(prop_, key) == name) set_arrived(slot, true);
  }
}

bool ScriptRenderSlots::in_use(std::string_view key) const {
  auto it = slots_.find(std::string(key));
  return it != slots_.end() && it->second.used;
}

void ScriptRenderSlots::set_arrived(Slot& slot, bool arrived) {
  // Stored before the checks, so that a slot whose signal is gone still remembers its state for
  // the next `content`.
  slot.arrived_now = arrived;
  r::ReactiveRuntime* rt = r::try_current_runtime();
  if (rt == nullptr || !rt->live(slot.arrived)) return;
  r::untracked([&] { (void)r::write_typed<bool>(slot.arrived, arrived, kArrivedWord); });
}

}  // namespace qel_core::components::flow
