#include "qel_core/components/flow/script_render.h"

#include <memory>
#include <utility>

#include "qel_core/components/flow/flow.h"
#include "qel_core/reactive/reactive_typed.h"
#include "qel_core/state/component_requests.h"

namespace qel_core::components::inline flow {

namespace r = reactive;
namespace cr = component_requests;

namespace {

constexpr std::string_view kArrivedWord = "a render slot's arrival";

void queue_request(uint32_t host, cr::Request request) {
  r::queue_component_event(host, std::make_unique<cr::RequestEventBox>(std::move(request)));
}

}  // namespace

ElementBuilder ScriptRenderSlots::content(std::string_view key) {
  Slot& slot = slots_[std::string(key)];
  // A new set of elements for a slot whose render stays (rebuilt within a
  // turn) places it at once.
  if (!r::current_runtime().live(slot.arrived)) slot.arrived = r::create_typed_signal<bool>(slot.arrived_now);
  const r::ReactiveHandle arrived = slot.arrived;
  Show show;
  show.condition = qel_util::Rc<ConditionFn>(new detail::ConditionOf(
      [arrived]() -> std::expected<bool, r::Failure> { return r::get<bool>(arrived, kArrivedWord, true); }));
  show.children = qel_util::Rc<RenderFn>(
      new detail::RenderOf([name = cr::render_slot_name(prop_, key)]() -> RenderResult {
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
  slot.used = true;
  if (slot.sent && *slot.sent == value) return;
  slot.sent = value;
  ++requests_sent_;
  queue_request(host_, cr::Render{host_, prop_, std::make_shared<const std::string>(key),
                                  std::make_shared<const cr::JsonValueBox>(std::move(value)), nullptr});
}

void ScriptRenderSlots::hide(std::string_view key) {
  auto it = slots_.find(std::string(key));
  if (it == slots_.end() || !it->second.used) return;
  it->second.used = false;
  queue_release({qel_util::Rc<ReleaseReceiver>(this), StrRef::copy_of(key)});
}

void ScriptRenderSlots::release(const StrRef& key) {
  auto it = slots_.find(std::string(key.view()));
  if (it == slots_.end() || it->second.used) return;
  if (it->second.sent) queue_request(host_, cr::Unrender{host_, prop_, std::make_shared<const std::string>(key.view())});
  it->second.sent.reset();
  set_arrived(it->second, false);
}

void ScriptRenderSlots::filled(std::string_view name) {
  for (auto& [key, slot] : slots_) {
    if (slot.sent && cr::render_slot_name(prop_, key) == name) set_arrived(slot, true);
  }
}

bool ScriptRenderSlots::in_use(std::string_view key) const {
  auto it = slots_.find(std::string(key));
  return it != slots_.end() && it->second.used;
}

void ScriptRenderSlots::set_arrived(Slot& slot, bool arrived) {
  slot.arrived_now = arrived;
  r::ReactiveRuntime* rt = r::try_current_runtime();
  if (rt == nullptr || !rt->live(slot.arrived)) return;
  r::untracked([&] { (void)r::write_typed<bool>(slot.arrived, arrived, kArrivedWord); });
}

}  // namespace qel_core::components::flow
